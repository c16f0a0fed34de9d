#!/bin/bash
# Runs the playbooks of halvet.ini.ini_file against localhost with the local connection, the
# collection from the source tree and the tool from the build.
# Usage: run-tests.sh COLLECTIONS_DIR TOOL_DIR WORK_DIR
set -euo pipefail
collections=$1 tool_dir=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v ansible-playbook >/dev/null; then
  echo "ansible-playbook is missing (Debian's ansible-core): skipped"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/home" "$work/tmp"
chmod 1777 "$work/tmp"
export ANSIBLE_COLLECTIONS_PATH=$collections PATH=$tool_dir:$PATH HOME=$work/home
export ANSIBLE_LOCAL_TEMP=$work/tmp/local ANSIBLE_REMOTE_TEMP=$work/tmp/remote
export PYTHONDONTWRITEBYTECODE=1 ANSIBLE_NOCOLOR=1 ANSIBLE_FORCE_COLOR=0 ANSIBLE_RETRY_FILES_ENABLED=0
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LOCALHOST_WARNING=0
export ANSIBLE_INVENTORY_UNPARSED_WARNING=0 ANSIBLE_DEPRECATION_WARNINGS=0
play() { ansible-playbook -i localhost, -c local "$@"; }

# ansible-doc shows the documentation.
doc=$(ansible-doc halvet.ini.ini_file)
for word in HALVET.INI.INI_FILE modify_inactive_option dialect EXAMPLES RETURN; do
  grep -q -- "$word" <<<"$doc" || { echo "ansible-doc shows no $word"; exit 1; }
done

# ansible-galaxy builds the collection, and what it installs from that is what ansible-doc shows.
ansible-galaxy collection build --output-path "$work/galaxy" \
  "$collections/ansible_collections/halvet/ini" >/dev/null
ansible-galaxy collection install -p "$work/installed" "$work"/galaxy/halvet-ini-*.tar.gz >/dev/null
ANSIBLE_COLLECTIONS_PATH=$work/installed ansible-doc halvet.ini.ini_file | grep -q dialect ||
  { echo "the collection ansible-galaxy built has no documented module"; exit 1; }

am_root=false
[ "$(id -u)" -eq 0 ] && am_root=true
play "$here/module.yml" -e "work=$work" -e "am_root=$am_root"

# A second run of a play of edits changes nothing, by the play recap, and writes nothing.
printf '[Journal]\n#Storage=auto\n#Compress=yes\n' >"$work/journald.conf"
printf '\xef\xbb\xbf[s]\r\nk = 1\r\nold = 1\r\n' >"$work/crlf.ini"
play "$here/edits.yml" -e "work=$work" >"$work/first.log"
before=$(stat -c '%i %Y.%y' "$work/journald.conf" "$work/crlf.ini"; cat "$work/journald.conf" "$work/crlf.ini")
play "$here/edits.yml" -e "work=$work" >"$work/second.log"
after=$(stat -c '%i %Y.%y' "$work/journald.conf" "$work/crlf.ini"; cat "$work/journald.conf" "$work/crlf.ini")
grep -Eq 'localhost +: ok=[1-9][0-9]* +changed=[1-9]' "$work/first.log" ||
  { cat "$work/first.log"; echo "the first run of edits.yml changed nothing"; exit 1; }
grep -Eq 'localhost +: ok=[1-9][0-9]* +changed=0 +unreachable=0 +failed=0' "$work/second.log" ||
  { cat "$work/second.log"; echo "the second run of edits.yml changed something"; exit 1; }
[ "$before" = "$after" ] || { echo "the second run of edits.yml wrote"; exit 1; }

# Ten tasks on one file at once, each on a host of its own (all this machine), keep every key.
printf '[hosts]\n' >"$work/concurrent.ini"
ansible-playbook -i "h0,h1,h2,h3,h4,h5,h6,h7,h8,h9,localhost," -c local --forks 10 \
  "$here/concurrent.yml" -e "file=$work/concurrent.ini" >"$work/concurrent.log" ||
  { cat "$work/concurrent.log"; exit 1; }

# A lock held by another process: with wait 0 the task fails at once, naming it.
printf '[s]\nk = 1\n' >"$work/locked.ini"
flock "$work/locked.ini" ansible-playbook -i localhost, -c local "$here/failure.yml" \
  -e "work=$work" -e "file=$work/locked.ini" -e "wait=0" -e "reason='locked by another process'" \
  >"$work/locked.log" || { cat "$work/locked.log"; exit 1; }

# A read-only folder and file (the owner of a writable file may have it written in place): root
# writes anyway, so the play runs as another user then.
mkdir "$work/readonly"
printf '[s]\nk = 1\n' >"$work/readonly/f.ini"
chmod 444 "$work/readonly/f.ini"
chmod 555 "$work/readonly"
if [ "$(id -u)" -eq 0 ]; then
  if ! id nobody >/dev/null 2>&1 || ! command -v setpriv >/dev/null; then
    echo "no user nobody or no setpriv: the read-only folder is skipped"
  elif [ "$(( $(stat -c '%#a' /) & 1 ))" -eq 0 ]; then
    echo "other users may not search the root folder here (its mode lacks o+x): the read-only" \
      "folder is skipped"
  else
    chmod 755 "$work" "$(dirname "$work")"
    chmod -R a+rX "$work/home" "$collections" 2>/dev/null || true
    mkdir -p "$work/nobody" && chown nobody "$work/nobody"
    HOME=$work/nobody ANSIBLE_LOCAL_TEMP=$work/nobody/local ANSIBLE_REMOTE_TEMP=$work/nobody/remote \
      setpriv --reuid=nobody --regid=nogroup --clear-groups \
      ansible-playbook -i localhost, -c local "$here/failure.yml" -e "work=$work" \
      -e "file=$work/readonly/f.ini" -e "wait=10" -e "reason='cannot write: Permission denied'" \
      >"$work/readonly.log" || { cat "$work/readonly.log"; exit 1; }
  fi
else
  play "$here/failure.yml" -e "work=$work" -e "file=$work/readonly/f.ini" -e "wait=10" \
    -e "reason='cannot write: Permission denied'" >"$work/readonly.log" ||
    { cat "$work/readonly.log"; exit 1; }
fi
echo "halvet.ini.ini_file: every play passed"
