# A throw-away PostgreSQL server with orvo_fdw installed, for the tests and
# the benchmark. Source it with these set:
#   FDW_BUILD  folder holding the built orvo_fdw.so (make -f pgfdw/Makefile)
#   FDW_SOURCE the pgfdw source folder
#   DRIVER     path of liborvosqi.so
# and call pg_start (after setting WORK to an empty folder); pg_stop runs at
# exit. The server listens only on a Unix socket in $WORK, runs as the
# invoking user or, under root, as nobody (the server refuses root), and its
# superuser is orvotest. It stops also when the script is interrupted. psql_as USER ... runs psql against it.
PGBIN=$(pg_config --bindir)

as_server() {
  if [ "$(id -u)" -eq 0 ]; then setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else "$@"; fi
}

# PostgreSQL finds its share and lib folders beside its own binary, so a copy
# of the binaries in a staged tree sees orvo_fdw as installed there.
pg_stage() {
  tree=$WORK/pg
  pkglib=$(pg_config --pkglibdir) share=$(pg_config --sharedir)
  STAGED_BIN=$tree$PGBIN
  mkdir -p "$STAGED_BIN" "$tree$pkglib" "$tree$share/extension"
  cp "$FDW_BUILD/orvo_fdw.so" "$tree$pkglib/" &&
    cp "$FDW_SOURCE/orvo_fdw.control" "$FDW_SOURCE"/orvo_fdw--*.sql "$tree$share/extension/" ||
    return 1
  cp "$PGBIN/postgres" "$PGBIN/initdb" "$PGBIN/pg_ctl" "$STAGED_BIN/"
  for real in "$pkglib" "$share"; do
    ln -s "$real"/* "$tree$real/" 2>/dev/null
    [ -d "$real/extension" ] && ln -s "$real"/extension/* "$tree$real/extension/" 2>/dev/null
  done
  return 0
}

pg_start() {
  trap pg_stop EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 141' PIPE
  trap 'exit 143' TERM
  chmod 755 "$WORK"
  pg_stage || { echo "cannot install orvo_fdw into $WORK/pg"; return 1; }
  [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$WORK"
  as_server "$STAGED_BIN/initdb" -D "$WORK/data" -U orvotest --auth=trust -E UTF8 \
    --locale=C >"$WORK/initdb.log" 2>&1 || { cat "$WORK/initdb.log"; return 1; }
  cat >>"$WORK/data/postgresql.conf" <<CONF
listen_addresses = ''
unix_socket_directories = '$WORK'
port = 5432
fsync = off
max_connections = 40
orvo_fdw.driver = '$DRIVER'
CONF
  as_server "$STAGED_BIN/pg_ctl" -D "$WORK/data" -l "$WORK/server.log" -w start >/dev/null ||
    { cat "$WORK/server.log"; return 1; }
}

pg_stop() {
  as_server "$STAGED_BIN/pg_ctl" -D "$WORK/data" -m immediate -w stop >/dev/null 2>&1
  rm -rf "$WORK"
}

psql_as() {
  user=$1; shift
  as_server "$PGBIN/psql" -X -q -h "$WORK" -p 5432 -U "$user" -d postgres -v ON_ERROR_STOP=1 "$@"
}
