#!/usr/bin/env bash
# The self-hosted object store the cloud client talks to, on this machine only.
#
#   scripts/cloud-backend.sh start    installs what is missing, starts PostgreSQL and the server
#   scripts/cloud-backend.sh stop     stops both (the data stay in the state folder)
#   scripts/cloud-backend.sh status   exit 0 and the server URL while it runs
#   scripts/cloud-backend.sh packages installs the npm packages only (the test build runs it, so
#                                     the end-to-end test finds them); never fails
#
# The server's npm packages (scripts/cloud-backend/package-lock.json) are installed with `npm ci`
# into a cache folder of the project (.cache/cloud-backend, or $CLOUD_BACKEND_CACHE), once per
# lock file. A private PostgreSQL cluster lives in the state folder and listens on 127.0.0.1 only,
# on a free port; the server listens on 127.0.0.1 ($CLOUD_BACKEND_PORT, else a free port) under
# /parse.
#
# The state folder is $CLOUD_BACKEND_DIR, else $XDG_RUNTIME_DIR/veldrin-cloud-backend, else a
# folder made by `mktemp -d` whose path is recorded in the cache folder (state-<uid>) for the
# next stop or start. It must be a real folder (not a symbolic link) owned by the user, and is
# kept private: mode 0700 (0710 with the group postgres when run as root, so that the cluster's
# owner can pass through to its own folders). Everything in it, logs included, is created
# private to its owner (umask 077), since the logs hold text that clients sent.
#
# Secrets: the master key and the database password are made anew at every start (the caller
# may hand in a master key as CLOUD_BACKEND_MASTER_KEY, as the end-to-end test does to seed
# data) and reach the server only through its environment: never a command line, a file or a
# log. The application id ($CLOUD_BACKEND_APP_ID, default "veldrin") is not a secret.
#
# Settings for the program: cloud_server_url = the printed URL, cloud_application_id = the id.
# Exit status: 0 done, 1 failed, 3 PostgreSQL or Node.js cannot be installed here.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
pkg="$root/scripts/cloud-backend"
cache="${CLOUD_BACKEND_CACHE:-$root/.cache/cloud-backend}"
state_record="$cache/state-$(id -u)"
app_id="${CLOUD_BACKEND_APP_ID:-veldrin}"
pg_version=15
pgbin="/usr/lib/postgresql/$pg_version/bin"

say() { echo "cloud-backend: $*"; }
fail() { say "$*" >&2; exit 1; }
unavailable() { say "$*" >&2; exit 3; }

umask 077

# The state folder, checked and made private; its path in $state.
choose_state() {
  local create="$1"
  if [ -n "${CLOUD_BACKEND_DIR:-}" ]; then
    state="$CLOUD_BACKEND_DIR"
  elif [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -d "$XDG_RUNTIME_DIR" ] && [ ! -L "$XDG_RUNTIME_DIR" ] &&
    [ "$(stat -c %u "$XDG_RUNTIME_DIR")" = "$(id -u)" ]; then
    state="$XDG_RUNTIME_DIR/veldrin-cloud-backend"
  else
    state="$(cat "$state_record" 2>/dev/null || true)"
    if [ -z "$state" ] || [ ! -d "$state" ]; then
      [ "$create" = yes ] || { state=""; return 0; }
      mkdir -p "$cache"
      state="$(mktemp -d "${TMPDIR:-/tmp}/veldrin-cloud-backend.XXXXXXXX")"
      printf '%s\n' "$state" >"$state_record.tmp" && mv "$state_record.tmp" "$state_record"
    fi
  fi
  case "$state" in /*) ;; *) fail "the state folder must be an absolute path: $state" ;; esac
  if [ -L "$state" ]; then fail "the state folder is a symbolic link; refusing it: $state"; fi
  if [ ! -e "$state" ]; then
    [ "$create" = yes ] || return 0
    mkdir -m 0700 "$state" || fail "cannot make the state folder $state"
  fi
  [ -d "$state" ] || fail "the state folder is not a folder: $state"
  [ "$(stat -c %u "$state")" = "$(id -u)" ] || fail "the state folder is not owned by $(id -un); refusing it: $state"
  if [ "$(id -u)" -eq 0 ] && id postgres >/dev/null 2>&1; then
    chgrp postgres "$state" && chmod 0710 "$state"
  else
    chmod 0700 "$state"
  fi
  # Entries a client could have planted before the folder was private are never followed.
  local entry
  for entry in pg pg-socket logs files; do
    if [ -L "$state/$entry" ]; then fail "$state/$entry is a symbolic link; refusing it"; fi
  done
  for entry in pg.log server.log initdb.log server.pid ready ready.tmp psql.err pg.port; do
    if [ -L "$state/$entry" ]; then rm -f "$state/$entry"; fi
  done
}

sudo_cmd() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; elif command -v sudo >/dev/null; then sudo -n "$@"; else return 1; fi
}

apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  sudo_cmd apt-get update -qq >/dev/null 2>&1 || true
  sudo_cmd apt-get install -y -qq --no-install-recommends "$@" >/dev/null 2>&1
}

# Node.js versions the server supports: 20.19+, 22.13+, 24.11+ of their lines.
node_supported() {
  command -v node >/dev/null || return 1
  local v major minor
  v=$(node -p 'process.versions.node' 2>/dev/null) || return 1
  major=${v%%.*}
  minor=${v#*.}
  minor=${minor%%.*}
  case "$major" in
    20) [ "$minor" -ge 19 ] ;;
    22) [ "$minor" -ge 13 ] ;;
    24) [ "$minor" -ge 11 ] ;;
    *) return 1 ;;
  esac
}

install_requirements() {
  if [ ! -x "$pgbin/initdb" ]; then
    say "installing PostgreSQL $pg_version"
    apt_install "postgresql-$pg_version" || true
    [ -x "$pgbin/initdb" ] || unavailable "PostgreSQL $pg_version cannot be installed here"
  fi
  install_packages
}

install_packages() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    say "installing Node.js"
    apt_install nodejs npm || true
  fi
  command -v npm >/dev/null || unavailable "Node.js and npm cannot be installed here"
  node_supported || unavailable "Node.js $(node -v 2>/dev/null || echo '(none)') is too old for the server (20.19+, 22.13+ or 24.11+)"

  # npm ci once per lock file and Node.js version; a lock keeps two starts from installing at once.
  mkdir -p "$cache"
  local stamp
  stamp="$( (cat "$pkg/package-lock.json"; node -v) | sha256sum | cut -d' ' -f1)"
  exec 9>"$cache/.lock"
  flock 9
  if [ "$(cat "$cache/.stamp" 2>/dev/null || true)" != "$stamp" ] || [ ! -d "$cache/node_modules/parse-server" ]; then
    say "installing the server's npm packages into $cache (once)"
    rm -f "$cache/.stamp"
    cp "$pkg/package.json" "$pkg/package-lock.json" "$cache/"
    if ! (cd "$cache" && npm ci --ignore-scripts --no-audit --no-fund --prefer-offline --loglevel=error >"$cache/npm.log" 2>&1); then
      tail -n 20 "$cache/npm.log" >&2 || true
      flock -u 9
      unavailable "the server's npm packages cannot be installed here"
    fi
    echo "$stamp" >"$cache/.stamp"
  fi
  flock -u 9
}

# Runs a command as the owner of the cluster: postgres when we are root (PostgreSQL refuses to
# run as root), else ourselves.
as_pg() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})'
}

random_hex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }

node_pid() { cat "$state/server.pid" 2>/dev/null || true; }
node_running() {
  local pid
  pid=$(node_pid)
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}
pg_running() { [ -f "$state/pg/postmaster.pid" ] && as_pg "$pgbin/pg_ctl" status -D "$state/pg" >/dev/null 2>&1; }

start_postgres() {
  local owner=""
  [ "$(id -u)" -eq 0 ] && owner=postgres
  if [ ! -f "$state/pg/PG_VERSION" ]; then
    rm -rf "$state/pg"
    mkdir -m 0700 "$state/pg"
    [ -n "$owner" ] && chown "$owner:" "$state/pg"
    as_pg "$pgbin/initdb" -D "$state/pg" --auth-local=peer --auth-host=scram-sha-256 \
      -E UTF8 --locale=C.UTF-8 --no-sync >"$state/initdb.log" 2>&1 || {
      tail -n 20 "$state/initdb.log" >&2
      fail "initdb failed"
    }
  fi
  mkdir -p "$state/pg-socket"
  chmod 0700 "$state/pg-socket"
  touch "$state/pg.log"
  chmod 0600 "$state/pg.log"
  chmod 0600 "$state/initdb.log" 2>/dev/null || true
  if [ -n "$owner" ]; then chown "$owner:" "$state/pg-socket" "$state/pg.log"; fi
  local tries=0
  while :; do
    pg_port=$(free_port)
    if as_pg "$pgbin/pg_ctl" start -w -t 60 -D "$state/pg" -l "$state/pg.log" \
      -o "-c listen_addresses=127.0.0.1 -p $pg_port -k $state/pg-socket -c unix_socket_permissions=0700" >/dev/null 2>&1; then
      break
    fi
    tries=$((tries + 1))
    [ "$tries" -lt 3 ] || { tail -n 20 "$state/pg.log" >&2; fail "PostgreSQL did not start"; }
  done
  echo "$pg_port" >"$state/pg.port"
  # A fresh password for the server's role at every start, given to psql on its standard input.
  db_password=$(random_hex 24)
  local os_user
  os_user=$(as_pg id -un)
  {
    printf "SELECT 1;\n"
    printf "DO \$\$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'veldrin') THEN CREATE ROLE veldrin LOGIN; END IF; END \$\$;\n"
    printf "ALTER ROLE veldrin PASSWORD '%s';\n" "$db_password"
    # No statement runs, and no transaction stays open, long enough to hold a connection of the
    # server's pool for good, whatever a client sends.
    printf "ALTER ROLE veldrin SET statement_timeout = '5s';\n"
    printf "ALTER ROLE veldrin SET idle_in_transaction_session_timeout = '5s';\n"
    printf "SELECT 'CREATE DATABASE veldrin OWNER veldrin' WHERE NOT EXISTS (SELECT FROM pg_database WHERE datname = 'veldrin')\\\\gexec\n"
  } | as_pg "$pgbin/psql" -X -q -v ON_ERROR_STOP=1 -h "$state/pg-socket" -p "$pg_port" -U "$os_user" \
    -d postgres >/dev/null 2>"$state/psql.err" || {
    sed -e "s/$db_password/<hidden>/g" "$state/psql.err" >&2
    rm -f "$state/psql.err"
    fail "could not set up the database (peer login as $os_user)"
  }
  rm -f "$state/psql.err"
}

start() {
  if node_running; then
    say "running at $(cat "$state/ready")"
    return 0
  fi
  install_requirements
  start_postgres
  local key="${CLOUD_BACKEND_MASTER_KEY:-}"
  [ -n "$key" ] || key=$(random_hex 32)
  unset CLOUD_BACKEND_MASTER_KEY
  rm -f "$state/ready"
  : >"$state/server.log"
  chmod 0600 "$state/server.log"
  mkdir -p "$state/logs" "$state/files"
  chmod 0700 "$state/logs" "$state/files"
  find "$state/logs" -type f -exec chmod 0600 {} +
  (
    export CLOUD_BACKEND_MASTER_KEY="$key"
    export CLOUD_BACKEND_DATABASE_URI="postgres://veldrin:$db_password@127.0.0.1:$pg_port/veldrin"
    export CLOUD_BACKEND_APP_ID="$app_id"
    export CLOUD_BACKEND_PORT="${CLOUD_BACKEND_PORT:-0}"
    export CLOUD_BACKEND_READY_FILE="$state/ready"
    export NODE_PATH="$cache/node_modules"
    export NODE_ENV=production
    cd "$state"  # the server's logs and files folders are relative to it
    exec setsid node "$pkg/server.js" </dev/null >>"$state/server.log" 2>&1
  ) &
  echo $! >"$state/server.pid"
  key=""
  db_password=""
  local waited=0
  while [ ! -s "$state/ready" ]; do
    if ! node_running; then
      tail -n 30 "$state/server.log" >&2 || true
      as_pg "$pgbin/pg_ctl" stop -D "$state/pg" -m fast >/dev/null 2>&1 || true
      fail "the server stopped while starting"
    fi
    waited=$((waited + 1))
    if [ "$waited" -gt 1200 ]; then
      stop
      fail "the server did not become ready in 120 s"
    fi
    sleep 0.1
  done
  say "running at $(cat "$state/ready") (application id \"$app_id\", state in $state)"
}

stop() {
  local pid
  pid=$(node_pid)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -f "$state/server.pid" "$state/ready"
  if [ -f "$state/pg/postmaster.pid" ]; then
    as_pg "$pgbin/pg_ctl" stop -D "$state/pg" -m fast -w -t 30 >/dev/null 2>&1 || true
  fi
  say "stopped"
}

status() {
  if node_running && pg_running; then
    say "running at $(cat "$state/ready" 2>/dev/null)"
    return 0
  fi
  say "not running"
  return 1
}

case "${1:-}" in
  start) choose_state yes && start ;;
  stop)
    choose_state no
    if [ -n "$state" ] && [ -d "$state" ]; then stop; else say "not running"; fi
    ;;
  status)
    choose_state no
    if [ -n "$state" ] && [ -d "$state" ]; then status; else say "not running"; exit 1; fi
    ;;
  packages) (install_packages) || say "the end-to-end test will install them or say why it cannot" ;;
  *)
    echo "usage: $0 start|stop|status" >&2
    exit 2
    ;;
esac
