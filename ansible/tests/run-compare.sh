#!/bin/bash
# Runs compare.yml with halvet.ini.ini_file and with community.general.ini_file on copies of real
# settings files, each twice, and reports the bytes each step changed (compare-report.py).
# Usage: run-compare.sh COLLECTIONS_DIR TOOL_DIR WORK_DIR
set -euo pipefail
collections=$1 tool_dir=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

if ! command -v ansible-playbook >/dev/null; then
  echo "ansible-playbook is missing (Debian's ansible-core): skipped"
  exit 0
fi
rm -rf "$work"
mkdir -p "$work/originals" "$work/home"
export ANSIBLE_COLLECTIONS_PATH=$collections:/usr/share/ansible/collections:/usr/lib/python3/dist-packages
export PATH=$tool_dir:$PATH HOME=$work/home PYTHONDONTWRITEBYTECODE=1
export ANSIBLE_LOCAL_TEMP=$work/home/tmp ANSIBLE_REMOTE_TEMP=$work/home/tmp ANSIBLE_NOCOLOR=1
export ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3 ANSIBLE_LOCALHOST_WARNING=0
export ANSIBLE_INVENTORY_UNPARSED_WARNING=0 ANSIBLE_DEPRECATION_WARNINGS=0

# The real files, as Debian's packages install them (scripts/common.sh installs those packages).
take() {
  local name=$1
  shift
  for candidate in "$@"; do
    [ -f "$candidate" ] && { cp -L "$candidate" "$work/originals/$name"; return; }
  done
  echo "no $name on this machine (looked at $*): skipped"
  exit 0
}
take php.ini /usr/lib/php/8.2/php.ini-production /etc/php/*/cli/php.ini
take my.cnf /etc/mysql/mariadb.cnf /etc/mysql/my.cnf
take smb.conf /usr/share/samba/smb.conf
take journald.conf /etc/systemd/journald.conf
printf '\xef\xbb\xbf; a file saved by a Windows editor\r\n[server]\r\nport = 8080\r\n\r\n[client]\r\nretries = 3\r\n' \
  >"$work/originals/crlf-bom.ini"
# php.ini with three of its extensions on, for the lists replaced and removed in part.
for name in php-extensions.ini php-some-extensions.ini; do
  sed 's/^;extension=\(curl\|gd\|mysqli\)$/extension=\1/' "$work/originals/php.ini" >"$work/originals/$name"
done
printf '[Unit]\nDescription=Web server\n\n[Service]\nType=simple\nExecStart=/usr/sbin/httpd -k start\nRestart=always\n' \
  >"$work/originals/web.service"

sides=(halvet)
if ansible-doc community.general.ini_file >/dev/null 2>&1; then
  sides+=(community)
else
  echo "community.general.ini_file is not installed (Debian's package ansible): only halvet's side"
fi
for side in "${sides[@]}"; do
  module=halvet.ini.ini_file
  [ "$side" = community ] && module=community.general.ini_file
  dir=$work/$side
  mkdir -p "$dir/steps"
  cp "$work/originals/"* "$dir/"
  sed "s/MODULE:/$module:/" "$here/compare-one.yml" >"$dir/compare-one.yml"
  cp "$here/compare.yml" "$dir/compare.yml"
  start=$(date +%s%N)
  ansible-playbook -i localhost, -c local "$dir/compare.yml" -e "dir=$dir" >"$dir/first.log" ||
    { cat "$dir/first.log"; exit 1; }
  end=$(date +%s%N)
  echo "$module: one run of the steps took $(((end - start) / 1000000)) ms (Ansible's start included)"
  # Again on the files the first run left: nothing may change for halvet's side.
  mkdir -p "$dir/again"
  ansible-playbook -i localhost, -c local "$dir/compare.yml" -e "dir=$dir" -e "steps_dir=again" \
    >"$dir/again.log" || { cat "$dir/again.log"; exit 1; }
done
/usr/bin/python3 - "$work" "$here/compare.yml" <<'PY'
import json, sys, yaml
play = yaml.safe_load(open(sys.argv[2]))
json.dump(play[0]['vars']['steps'], open(sys.argv[1] + '/steps.json', 'w'))
PY
/usr/bin/python3 "$here/compare-report.py" "$work"
