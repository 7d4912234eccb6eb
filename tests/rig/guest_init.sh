#!/bin/sh
# /init of the rig's guest (busybox ash): loads the USB serial drivers, waits for the
# adapters, runs the steps named on the kernel command line (rig.steps=a,b,...) and powers
# off. Everything the host needs comes back on the console as lines
#   @@rig STEP KEY VALUE...
# with "begin" and "end" (the guest's uptime) around each step, and "ask device_del
# ADAPTER" or "ask device_add ADAPTER" when the host is to pull or plug an adapter. The
# adapters are found by their USB serial numbers, not by the names the kernel gave them.
export PATH=/bin
/bin/busybox --install -s /bin
mount -t devtmpfs dev /dev
exec 0</dev/console 1>/dev/console 2>&1
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t tmpfs tmp /tmp
dmesg -n 1  # no kernel lines in the middle of the rig's
mkdir -p /etc
echo "root:x:0:0::/tmp:/bin/sh" >/etc/passwd
echo "operator:x:1000:1000::/tmp:/bin/sh" >>/etc/passwd
printf 'root:x:0:\noperator:x:1000:\n' >/etc/group

arg() { sed -n "s/.*\\brig\\.$1=\\([^ ]*\\).*/\\1/p" /proc/cmdline | tr , ' '; }
STEPS=$(arg steps)
ADAPTERS=$(arg adapters)
SPARES=$(arg spares)
PACK=$(arg pack)
WAIT_S=$(arg wait)  # budget of every wait for something the host, the kernel or a flasher does
step=-

say() { echo "@@rig $step $*"; }
# say_file KEY FILE: each line of FILE as a fact
say_file() { while IFS= read -r line || [ -n "$line" ]; do echo "@@rig $step $1 $line"; done <"$2"; }
# The guest's busy waits must not slow the flashers it watches (a process started costs
# milliseconds under TCG): the clock and the port lookup use shell builtins only.
# clock: $cs = the uptime in hundredths of a second
clock() {
  read -r up _ </proc/uptime
  cs=$((${up%.*} * 100 + 1${up#*.} - 100))
}
now() { clock; printf '%d.%02d\n' $((cs / 100)) $((cs % 100)); }
# since CS: seconds since the clock read CS
since() { from=$1; clock; printf '%d.%02d\n' $(((cs - from) / 100)) $(((cs - from) % 100)); }

# port_of SERIAL: the ttyUSB node of the adapter with that USB serial number
port_of() {
  for tty in /sys/class/tty/ttyUSB*; do
    serial=
    read -r serial <"$tty/device/../../serial" 2>/dev/null
    [ "$serial" = "$1" ] && { echo "/dev/${tty##*/}"; return 0; }
  done
  return 1
}
port_gone() { ! port_there "$1"; }
# socket_of SERIAL: the USB port path of the adapter with that serial number ("1-3")
socket_of() {
  for tty in /sys/class/tty/ttyUSB*; do
    serial=
    read -r serial <"$tty/device/../../serial" 2>/dev/null
    [ "$serial" = "$1" ] && { usb=$(readlink -f "$tty/device/../.."); echo "${usb##*/}"; return 0; }
  done
  return 1
}
# cpu_ticks PID: the process's user and system time so far, in clock ticks
cpu_ticks() {
  read -r stat <"/proc/$1/stat"
  set -- ${stat#*) }
  echo $((${12} + ${13}))
}
# wakeups PID: how often the process's threads have gone to sleep and woken so far (their
# voluntary context switches): a count a busy host does not raise, as it does CPU time
wakeups() {
  total=0
  for status in /proc/"$1"/task/*/status; do
    while read -r key value; do
      [ "$key" = voluntary_ctxt_switches: ] && total=$((total + value))
    done <"$status"
  done
  echo "$total"
}
port_there() {
  for tty in /sys/class/tty/ttyUSB*; do
    serial=
    read -r serial <"$tty/device/../../serial" 2>/dev/null
    [ "$serial" = "$1" ] && return 0
  done
  return 1
}
all_there() { for a in $ADAPTERS; do port_there "$a" || return 1; done; }
first_adapter() { set -- $ADAPTERS; echo "$1"; }
third_adapter() { set -- $ADAPTERS; echo "$3"; }
decoy() { set -- $SPARES; echo "$1"; }
spare_adapter() { set -- $SPARES; echo "$2"; }
second_adapter() { set -- $ADAPTERS; echo "$2"; }
last_adapter() { for a in $ADAPTERS; do :; done; echo "$a"; }

# wait_until SECONDS COMMAND...: polls COMMAND every 0.1 s; false when it never held
wait_until() {
  clock
  deadline=$((cs + $1 * 100))
  shift
  until "$@"; do
    clock
    [ "$cs" -gt "$deadline" ] && return 1
    usleep 100000
  done
}
# has FILE PATTERN: FILE has a line matching PATTERN (extended)
has() { grep -Eq "$2" "$1" 2>/dev/null; }

# stty_of NAME.KEY PORT: the line's settings as one fact
stty_of() {
  stty -F "$2" -a 2>/dev/null | tr '\n' ' ' >/tmp/stty
  echo >>/tmp/stty
  say_file "$1" /tmp/stty
}

# flash NAME PORT...: velkano-cli flash on those ports (and the options in $extra) in
# the background, --json into /tmp/NAME.json, its log in /tmp/NAME.log
extra=
flash() {
  name=$1; shift
  ports=
  for p in "$@"; do ports="$ports --port $p"; done
  # shellcheck disable=SC2086
  velkano-cli flash $ports --pack "$PACK" $extra --json --log "/tmp/$name.log" \
    >"/tmp/$name.json" 2>"/tmp/$name.err" &
  clock
  eval "pid_$name=$! started_$name=$cs"
}

# finish NAME: waits for the flasher; its status, time, records, warnings and standard
# error as facts NAME.status, NAME.seconds, ...
finish() {
  eval "wait \$pid_$1"
  say "$1.status" $?
  eval "say \"$1.seconds\" \"\$(since \$started_$1)\""
  say_file "$1.record" "/tmp/$1.log"
  grep '"event":"warning"' "/tmp/$1.json" >"/tmp/$1.warnings"
  say_file "$1.warning" "/tmp/$1.warnings"
  say_file "$1.stderr" "/tmp/$1.err"
}

# say_ports NAME: each adapter's port, as NAME.port.ADAPTER
say_ports() { for a in $ADAPTERS; do say "$1.port.$a" "$(port_of "$a")"; done; }
all_ports() { for a in $ADAPTERS; do port_of "$a"; done; }

# ---- steps ----

step_ports() {
  velkano-cli ports --json >/tmp/ports.json 2>&1
  say status $?
  say_file json /tmp/ports.json
}

# A paced phone over the 16550's 8250 driver (ttyS1) and one over ftdi_sio at the same
# time, each line's settings read before and after. While the USB one works: the
# adapter's latency timer, and two more flashers on its port (root, held off by the lock;
# an ordinary user, by the exclusive mode). Beside them, a phone on the last adapter,
# whose simulated phone holds its answers as a slow latency timer would: the flasher's
# warning says what the driver made of its low-latency request.
step_lines() {
  port=$(port_of "$(first_adapter)")
  say ftdi.port "$port"
  timer=/sys/class/tty/${port#/dev/}/device/latency_timer
  say latency_before "$(cat "$timer")"
  stty_of uart.stty_before /dev/ttyS1
  stty_of ftdi.stty_before "$port"
  chmod 666 "$port"
  flash uart /dev/ttyS1
  flash ftdi "$port"
  say slow.port "$(port_of "$(last_adapter)")"
  flash slow "$(port_of "$(last_adapter)")"
  if wait_until "$WAIT_S" has /tmp/ftdi.json '"step":"loading_service"'; then
    say latency_during "$(cat "$timer")"
    clock
    t=$cs
    velkano-cli flash --port "$port" --pack "$PACK" >/tmp/busy.out 2>&1
    say busy_root.status $?
    say busy_root.seconds "$(since "$t")"
    say_file busy_root.output /tmp/busy.out
    su operator -c "velkano-cli flash --port $port --pack $PACK" >/tmp/busy.out 2>&1
    say busy_user.status $?
    say_file busy_user.output /tmp/busy.out
  else
    say error "the flasher on $port never loaded the service application"
  fi
  finish ftdi
  finish uart
  finish slow
  say latency_after "$(cat "$timer")"
  stty_of uart.stty_after /dev/ttyS1
  stty_of ftdi.stty_after "$port"
}

# One paced phone over ftdi_sio, alone: the bench's row.
step_bench() {
  say bench.port "$(port_of "$(first_adapter)")"
  flash bench "$(port_of "$(first_adapter)")"
  finish bench
}

# A phone on each adapter, all in one flasher (with --keep-going, where it has that).
step_stations() {
  say_ports stations
  extra=$KEEP_GOING
  # shellcheck disable=SC2046
  flash stations $(all_ports)
  extra=
  finish stations
}

# Three stations (not the slow last adapter); the second adapter is pulled during its
# upload. The time from its removal (as the guest sees it) to its station's record.
step_unplug() {
  say_ports unplug
  pulled=$(second_adapter)
  port=$(port_of "$pulled")
  # shellcheck disable=SC2046
  flash unplug $(all_ports | sed '$d')
  if wait_until "$WAIT_S" has /tmp/unplug.json "\"port\":\"$port\".*\"step\":\"uploading\""; then
    sleep 1
    say ask device_del "$pulled"
    if wait_until "$WAIT_S" port_gone "$pulled"; then
      clock
      gone=$cs
      wait_until "$WAIT_S" has /tmp/unplug.json "\"event\":\"phone\".*\"port\":\"$port\""
      say record_after_removal "$(since "$gone")"
    else
      say error "the adapter did not go"
    fi
  else
    say error "the upload on $port never started"
  fi
  finish unplug
}

# The pulled adapter plugged in again while the guest runs: ports lists it, and a flasher
# on it flashes the phone behind it.
step_replug() {
  clock
  t=$cs
  say ask device_add "$(second_adapter)"
  if wait_until "$WAIT_S" port_there "$(second_adapter)"; then
    say port "$(port_of "$(second_adapter)")"
    say appeared_after "$(since "$t")"
  else
    say error "the adapter did not come"
  fi
  velkano-cli ports >/tmp/ports.txt 2>&1
  say status $?
  say_file ports /tmp/ports.txt
  flash replug "$(port_of "$(second_adapter)")"
  finish replug
}

# json_has NAME PATTERN: the flasher NAME's --json output has an event matching PATTERN
json_has() { has "/tmp/$1.json" "$2"; }
# stop NAME: Ctrl-C to the flasher, as the operator at the end of a shift
stop_flasher() { eval "kill -INT \$pid_$1"; }

# A station keyed by its adapter's serial number (usb:SERIAL, --loop -k): the adapter is
# pulled mid-upload; a decoy is plugged in first, taking the old tty name; the adapter
# (its next phone behind it) is plugged in again, under another name. The station waits
# (its CPU time over WAIT_CPU_S meanwhile), opens the adapter, never the decoy, and
# flashes the next phone; Ctrl-C then ends it.
WAIT_CPU_S=8
step_replug_serial() {
  pulled=$(second_adapter)
  say old_port "$(port_of "$pulled")"
  extra="--loop --keep-going"
  flash replug_serial "usb:$pulled"
  extra=
  if ! wait_until "$WAIT_S" json_has replug_serial '"step":"uploading"'; then
    say error "the upload never started"
  else
    sleep 1
    say ask device_del "$pulled"
    wait_until "$WAIT_S" port_gone "$pulled" || say error "the adapter did not go"
    if wait_until "$WAIT_S" json_has replug_serial '"event":"port_lost"'; then
      before=$(cpu_ticks "$pid_replug_serial")
      woken=$(wakeups "$pid_replug_serial")
      sleep "$WAIT_CPU_S"
      say cpu_ticks_waiting $(($(cpu_ticks "$pid_replug_serial") - before))
      say wakeups_waiting $(($(wakeups "$pid_replug_serial") - woken))
      say cpu_seconds "$WAIT_CPU_S"
    else
      say error "the station did not say it waits for its port"
    fi
    say ask device_add "$(decoy)"
    wait_until "$WAIT_S" port_there "$(decoy)" || say error "the decoy did not come"
    say decoy_port "$(port_of "$(decoy)")"
    say ask device_add "$pulled"
    wait_until "$WAIT_S" port_there "$pulled" || say error "the adapter did not come back"
    say new_port "$(port_of "$pulled")"
    wait_until "$WAIT_S" json_has replug_serial '"event":"port_back"' || say error "the station did not see it back"
    wait_until "$WAIT_S" json_has replug_serial '"event":"phone".*"result":"flashed"' ||
      say error "no phone flashed after the replug"
  fi
  stop_flasher replug_serial
  grep -E '"event":"port_(lost|back)"' /tmp/replug_serial.json >/tmp/replug_serial.told
  say_file told /tmp/replug_serial.told
  finish replug_serial
}

# A station keyed by a USB socket (usb-port:PATH, --loop -k): its adapter is pulled
# mid-upload and another adapter is put into that socket; the station flashes the phone
# behind the new one.
step_replug_socket() {
  pulled=$(third_adapter)
  socket=$(socket_of "$pulled")
  say socket "$socket"
  say old_port "$(port_of "$pulled")"
  extra="--loop --keep-going"
  flash replug_socket "usb-port:$socket"
  extra=
  if ! wait_until "$WAIT_S" json_has replug_socket '"step":"uploading"'; then
    say error "the upload never started"
  else
    sleep 1
    say ask device_del "$pulled"
    wait_until "$WAIT_S" port_gone "$pulled" || say error "the adapter did not go"
    # The controller's port number is the last part of the socket's path (1-3: port 3).
    say ask device_add "$(spare_adapter)" "${socket##*-}"
    wait_until "$WAIT_S" port_there "$(spare_adapter)" || say error "the other adapter did not come"
    say new_socket "$(socket_of "$(spare_adapter)")"
    say new_port "$(port_of "$(spare_adapter)")"
    wait_until "$WAIT_S" json_has replug_socket '"event":"phone".*"result":"flashed"' ||
      say error "no phone flashed through the other adapter"
  fi
  stop_flasher replug_socket
  finish replug_socket
}

# flashed_on NAME SOCKET COUNT: the flasher NAME has said COUNT phones flashed through the
# adapters in SOCKET
flashed_on() {
  [ "$(grep -cE "\"event\":\"phone\".*\"result\":\"flashed\".*\"port_id\":\"usb-port:$2\"" "/tmp/$1.json")" -ge "$3" ]
}

# --every-adapter with the default count (a phone a station) over the adapters present
# (the spares pulled first): each adapter flashes its phone and its station ends; one more
# adapter plugged in mid-run gets its station. Then the first adapter, its station ended,
# is pulled and another put into its socket: a new station flashes the phone behind it.
# Ctrl-C once each has flashed.
step_every_adapter() {
  for spare in $SPARES; do
    port_there "$spare" && say ask device_del "$spare"
    wait_until "$WAIT_S" port_gone "$spare" || say error "$spare did not go"
  done
  present=
  for a in $ADAPTERS $SPARES; do port_there "$a" && present="$present $a"; done
  added=$(third_adapter)
  extra="--every-adapter"
  flash every_adapter
  extra=
  if wait_until "$WAIT_S" json_has every_adapter '"step":"uploading"'; then
    say ask device_add "$added"
    wait_until "$WAIT_S" port_there "$added" || say error "the added adapter did not come"
  else
    say error "no station started an upload"
  fi
  for a in $present $added; do
    say "every_adapter.socket.$a" "$(socket_of "$a")"
    say "every_adapter.port.$a" "$(port_of "$a")"
    wait_until "$WAIT_S" flashed_on every_adapter "$(socket_of "$a")" 1 || say error "no phone flashed through $a"
  done
  pulled=$(first_adapter)
  socket=$(socket_of "$pulled")
  say served_socket "$socket"
  if wait_until "$WAIT_S" json_has every_adapter "\"event\":\"end\".*\"port\":\"usb-port:$socket\""; then
    say ask device_del "$pulled"
    wait_until "$WAIT_S" port_gone "$pulled" || say error "$pulled did not go"
    sleep 1  # an operator's hands: the flasher looks at the sockets every 0.5 s
    say ask device_add "$(spare_adapter)" "${socket##*-}"
    wait_until "$WAIT_S" port_there "$(spare_adapter)" || say error "the other adapter did not come"
    say served_again_socket "$(socket_of "$(spare_adapter)")"
    say served_again_port "$(port_of "$(spare_adapter)")"
    wait_until "$WAIT_S" flashed_on every_adapter "$socket" 2 ||
      say error "no phone flashed through the other adapter in $socket"
  else
    say error "the station of $socket did not end after its phone"
  fi
  stop_flasher every_adapter
  finish every_adapter
}

# ---- the run ----

velkano-cli flash --help | grep -q -- --keep-going && KEEP_GOING=--keep-going
say keep_going "${KEEP_GOING:-none}"
clock
t=$cs
for module in $(arg modules); do insmod "/lib/modules/$module.ko" || say error "insmod $module failed"; done
wait_until "$WAIT_S" all_there || say error "not every adapter came: $(ls /sys/class/tty | grep USB)"
say adapters_after "$(since "$t")"

for step in $STEPS; do
  say begin "$(now)"
  "step_$step"
  say end "$(now)"
done
step=-
say done
poweroff -f
