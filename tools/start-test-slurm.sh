#!/usr/bin/env bash
# A one-node Slurm cluster on this machine, for the test of
# `dravtool batch --slurm`: munged, slurmctld and slurmd run as root from one
# folder of their own (slurm.conf, munge key and socket, controller state,
# spool, logs, pid files) on free ports, so nothing under /etc is read or
# changed and a cluster or munged the machine already runs is left alone.
#
#   tools/start-test-slurm.sh start DIR   start the cluster in DIR (created)
#   tools/start-test-slurm.sh stop DIR    end the daemons started in DIR
#
# Slurm's commands reach the cluster with SLURM_CONF=DIR/slurm.conf in their
# environment; start prints that line last.
#
# start exits 0 when the node takes jobs, and 77 when Slurm cannot run here:
# not installed (Debian packages slurm-wlm and munge), not root, or a daemon
# that does not come up; the reason (and the end of the daemon's log) goes to
# the error stream, and whatever had been started is ended again.
# stop ends only the processes named by the pid files in DIR.
set -uo pipefail

readonly kCannotRun=77
readonly kNodeName=draveko-test

cannotRun() {
  echo "start-test-slurm: Slurm cannot run here: $*" >&2
  exit "$kCannotRun"
}

# A TCP port on the loopback that nothing listens on.
freePort() {
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The pid a pid file names, or nothing.
pidIn() {
  local pid
  [ -s "$1" ] || return 0
  pid=$(cat "$1")
  [[ "$pid" =~ ^[0-9]+$ ]] && echo "$pid"
}

# Ends the processes of the pid files given, and waits for them (at most
# 10 s, then SIGKILL).
endDaemons() {
  local pids=() pidFile pid
  for pidFile in "$@"; do
    pid=$(pidIn "$pidFile")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && pids+=("$pid")
    rm -f "$pidFile"
  done
  [ ${#pids[@]} -gt 0 ] || return 0
  for _ in $(seq 1 100); do
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && break; pid=""; done
    [ -z "${pid:-}" ] && return 0
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  return 0
}

stopCluster() {
  local dir=$1
  endDaemons "$dir/slurmd.pid" "$dir/slurmctld.pid" "$dir/munged.pid"
}

# Gives up on starting: the reason, the end of a log, the daemons ended.
failStart() {
  local dir=$1 log=$2 reason=$3
  if [ -s "$log" ]; then
    echo "--- the end of $log:" >&2
    tail -n 15 "$log" >&2
  fi
  stopCluster "$dir"
  cannotRun "$reason"
}

checkPrerequisites() {
  local tool
  for tool in munged mungekey slurmctld slurmd sbatch sinfo; do
    command -v "$tool" >/dev/null 2>&1 ||
      cannotRun "$tool is not installed (Debian packages slurm-wlm and munge)"
  done
  [ "$(id -u)" -eq 0 ] || cannotRun "the daemons need root; this is user $(id -un)"
}

# slurm.conf: one node (this machine, all its cores) in one partition, no
# accounting, no cgroups, every file in DIR.
writeConfig() {
  local dir=$1 controllerPort=$2 nodePort=$3
  cat >"$dir/slurm.conf" <<EOF
ClusterName=draveko-test
SlurmctldHost=$(hostname -s)(127.0.0.1)
SlurmctldPort=$controllerPort
SlurmdPort=$nodePort
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
SchedulerType=sched/backfill
SchedulerParameters=sched_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SlurmdParameters=config_overrides
SlurmdTimeout=30
InactiveLimit=0
KillWait=5
NodeName=$kNodeName NodeHostname=$(hostname -s) NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=test Nodes=$kNodeName Default=YES MaxTime=INFINITE State=UP
EOF
}

startMunge() {
  local dir=$1
  mungekey --create --keyfile="$dir/munge.key" >/dev/null 2>&1 ||
    failStart "$dir" "" "mungekey cannot create a key"
  chmod 0400 "$dir/munge.key"
  munged --force --key-file="$dir/munge.key" --socket="$dir/munge.socket" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" \
    --seed-file="$dir/munged.seed" </dev/null >>"$dir/munged.log" 2>&1 ||
    failStart "$dir" "$dir/munged.log" "munged does not start"
}

# Waits until the node is idle (at most 30 s).
waitForIdleNode() {
  local dir=$1 state=""
  for _ in $(seq 1 150); do
    state=$(SLURM_CONF="$dir/slurm.conf" sinfo -h -n "$kNodeName" -o %t 2>/dev/null)
    [ "$state" = idle ] && return 0
    sleep 0.2
  done
  failStart "$dir" "$dir/slurmd.log" "the node is not idle after 30 s (state '${state}')"
}

startCluster() {
  local dir=$1 controllerPort nodePort
  checkPrerequisites
  mkdir -p "$dir/state" "$dir/spool" || cannotRun "cannot create $dir"
  chmod 0700 "$dir"
  dir=$(cd "$dir" && pwd)
  controllerPort=$(freePort) && nodePort=$(freePort) || cannotRun "no free TCP port"
  [ "$controllerPort" != "$nodePort" ] || nodePort=$((controllerPort + 1))
  writeConfig "$dir" "$controllerPort" "$nodePort"
  startMunge "$dir"
  export SLURM_CONF="$dir/slurm.conf"
  slurmctld </dev/null >>"$dir/slurmctld.log" 2>&1 ||
    failStart "$dir" "$dir/slurmctld.log" "slurmctld does not start"
  slurmd -N "$kNodeName" </dev/null >>"$dir/slurmd.log" 2>&1 ||
    failStart "$dir" "$dir/slurmd.log" "slurmd does not start"
  waitForIdleNode "$dir"
  echo "export SLURM_CONF=$dir/slurm.conf"
}

case "${1:-} ${2:+dir}" in
  "start dir") startCluster "$2" ;;
  "stop dir") stopCluster "$2" ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
