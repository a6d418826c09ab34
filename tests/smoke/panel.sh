# The tray icon as a panel reads it: its StatusNotifierItem and menu on the session bus; source it.
# Set tray_pid (the process exporting the icon) and item (the icon's object path), then
# find_bus_name sets bus_name, which the others use.
item=${item:-/org/ayatana/NotificationItem/dev_tarnwick_tray}
bus_name=
bus() { gdbus call --session --timeout 10 "$@" 2>/dev/null; }

# The tray's own connection: the one whose process is the tray.
find_bus_name() {
  local names name pid
  names=$(bus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.ListNames | grep -oE "':[0-9.]+'" | tr -d "'")
  for name in $names; do
    pid=$(bus --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
      --method org.freedesktop.DBus.GetConnectionUnixProcessID "$name" |
      sed -nE 's/.*uint32 ([0-9]+).*/\1/p')
    if [ "$pid" = "$tray_pid" ] && bus --dest "$name" --object-path "$item" \
      --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem Title >/dev/null; then
      bus_name=$name
      return 0
    fi
  done
  return 1
}
property() {  # property NAME: one StatusNotifierItem property, as gdbus prints it
  bus --dest "$bus_name" --object-path "$item" \
    --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem "$1"
}
layout() {
  bus --dest "$bus_name" --object-path "$item/Menu" \
    --method com.canonical.dbusmenu.GetLayout 0 'int32 -1' "@as ['label']"
}
item_id() {  # item_id LABEL: the dbusmenu id of the item with that label
  layout | grep -oE "<\(([0-9]+), \{'label': <'$1'>\}" | grep -oE '^<\([0-9]+' | tr -d '<('
}
click() {  # click LABEL: what a panel sends when the user chooses the item
  local id
  id=$(item_id "$1")
  [ -n "$id" ] || return 1
  bus --dest "$bus_name" --object-path "$item/Menu" \
    --method com.canonical.dbusmenu.Event "$id" clicked '<0>' 0 >/dev/null
}
