# CPU and memory of a process and all its descendants (the tray, its window process and that
# one's web processes), for the desktop benchmarks; source it.
tree() {  # tree PID: the process and all its descendants
  local pid=$1 child
  echo "$pid"
  for child in $(ps -o pid= --ppid "$pid"); do tree "$child"; done
}
ticks() {  # utime + stime of every process of a tree
  local sum=0 pid t
  for pid in $(tree "$1"); do
    t=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null) || t=0
    sum=$((sum + ${t:-0}))
  done
  echo "$sum"
}
memory_kib_of() {  # memory_kib_of PID: "RSS PSS ANON" in KiB of that one process
  awk '$1 == "Rss:" { r = $2 } $1 == "Pss:" { p = $2 } $1 == "Anonymous:" { a = $2 }
       END { if (r == "") exit 1; print r, p, a }' "/proc/$1/smaps_rollup" 2>/dev/null
}
memory_kib() {  # memory_kib PID: "RSS PSS ANON PROCESSES" in KiB summed over the tree
  local rss=0 pss=0 anon=0 count=0 pid r p a
  for pid in $(tree "$1"); do
    read -r r p a <<<"$(memory_kib_of "$pid")" || continue
    [ -n "$r" ] || continue
    rss=$((rss + r)); pss=$((pss + p)); anon=$((anon + a)); count=$((count + 1))
  done
  echo "$rss $pss $anon $count"
}
processes() {  # processes PID: "PID COMM TICKS RSS PSS ANON" (KiB) for each process of the tree
  local pid t comm
  for pid in $(tree "$1"); do
    t=$(awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$pid/stat" 2>/dev/null) || continue
    comm=$(tr ' ' '_' <"/proc/$pid/comm" 2>/dev/null) || continue
    awk -v pid="$pid" -v c="$comm" -v t="$t" '
      $1 == "Rss:" { r = $2 } $1 == "Pss:" { p = $2 } $1 == "Anonymous:" { a = $2 }
      END { if (r != "") print pid, c, t, r, p, a }' "/proc/$pid/smaps_rollup" 2>/dev/null || true
  done
}
