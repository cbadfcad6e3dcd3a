@echo off
chcp 65001
taskkill /PID 77
ping 127.0.0.1 -n 3 > nul
del "launcher"
ren "launcher.new" "launcher"
start "" "launcher"
del update.bat
