#!/bin/sh
# Runs a command with openbox managing the windows of the X server that DISPLAY names (xvfb-run gives
# one), with the settings of openbox-rc.xml beside this script, then stops that openbox by its process
# id. The command's exit status is the script's. The command waits for the window manager itself
# (JGB_WINDOW_MANAGER names it for the checks' main).
config="$(dirname "$0")/openbox-rc.xml"
openbox --sm-disable --config-file "$config" &
wm=$!
JGB_WINDOW_MANAGER=Openbox "$@"
status=$?
kill "$wm" 2>/dev/null
wait "$wm" 2>/dev/null
exit $status
