@echo off
chcp 65001
del "Дракмур"
start "" "Дракмур"
del update.bat