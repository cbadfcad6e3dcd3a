@echo off
chcp 65001
taskkill /PID 4242
ping 127.0.0.1 -n 3 > nul
del "launcher"
start "" "launcher"
del update.bat
