# -*- coding: utf-8 -*-

# The module ini_file of the collection halvet.ini: edits a settings file through the halvet tool
# on the managed host, which changes only the lines it edits and locks the file while it does.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


DOCUMENTATION = r'''
---
module: ini_file
short_description: Edit settings in INI files, keeping every other byte
version_added: 0.1.0
description:
  - Adds, changes and removes single settings of an INI-style file, as M(community.general.ini_file)
    does, through the C(halvet) tool on the managed host.
  - Only the lines the task edits change. Every comment, blank line, line end (LF or CR LF), a
    UTF-8 byte-order mark, a UTF-16 file's encoding and a last line without a line end stay as they
    were; a new key line is written like the key line above it.
  - The file is locked (C(flock) on the file itself) from before it is read until it is saved, as
    the tool locks it, so that tasks, scripts and other C(halvet) calls on one file keep every
    change. A task whose result has the bytes the file has writes nothing, and reports
    C(changed=false).
  - A failure leaves the file as it was and reports the tool's reason.
  - Needs the C(halvet) tool (the Debian package C(halvet)) on the managed host, on C(PATH).
attributes:
  check_mode:
    support: full
    description: The tool's C(--check) tells whether the file would change, and writes nothing.
  diff_mode:
    support: full
    description: The tool's C(--diff), a unified diff of the bytes the edit changes.
options:
  path:
    description:
      - Path to the INI-style file. It is made when a setting is added and it does not exist
        (see O(create)).
    type: path
    required: true
    aliases: [ dest ]
  section:
    description:
      - Name of the section.
      - Omitted, empty or C(null), the O(option) is one above the first section header.
      - With O(state=present) a missing section is added, at the end of the file, with the option.
    type: str
  option:
    description:
      - Name of the option (the key). Omitted with O(state=absent), the whole section is removed.
    type: str
  value:
    description:
      - The value of O(option). Same as O(values=[value]).
      - Mutually exclusive with O(values).
    type: str
  values:
    description:
      - The values of O(option), for an option that stands on several lines of its section
        (systemd's C(ExecStart=), php.ini's C(extension=)); each value is one line.
      - Mutually exclusive with O(value).
      - Values the option lacks are added after the section's last key line, in their order (the
        tool's C(add)); lines of other values are replaced or removed with the tool's C(set --all)
        and C(delete) narrowed by C(--value-pattern), so that each edit is one locked call.
    type: list
    elements: str
  state:
    description:
      - V(present) makes the option hold the value(s); V(absent) removes the option, its given
        values, or with no O(option) the section.
    type: str
    choices: [ absent, present ]
    default: present
  exclusive:
    description:
      - V(true) with O(state=present) makes the given values the option's only ones, each on one
        line; the lines of other values are replaced by the missing values or removed, and a value
        that stands on several lines keeps one of them. With O(state=absent) it removes every line
        of the option, whatever its value.
      - V(false) with O(state=present) adds the values the option lacks and leaves its other
        lines; with O(state=absent) it removes only the lines of the given values, and nothing
        without O(value) or O(values).
    type: bool
    default: true
  create:
    description:
      - V(false) fails the task when the file does not exist, and writes nothing.
      - V(true) makes the file, and the folders above it, when a setting is added.
    type: bool
    default: true
  backup:
    description:
      - Keeps a copy of the file's bytes before the change, named as M(community.general.ini_file)
        names it (C(FILE.PID.YYYY-MM-DD@HH:MM:SS~)), only when the task changes the file and not
        in check mode.
      - The copy is made by the edit itself (the tool's C(--backup=SUFFIX)), under the lock the
        edit holds, so it holds the very bytes the edit changed.
    type: bool
    default: false
  allow_no_value:
    description:
      - Allows O(state=present) without a value, as M(community.general.ini_file) does for an
        option written without C(=).
      - The tool's grammar has no key without C(=), so such a task fails saying so; with a value
        given this option changes nothing.
    type: bool
    default: false
  modify_inactive_option:
    description:
      - V(true) lets a commented-out line of the option in its section (C(;option = old),
        C(#option=old)) take the new setting's place, when the section lacks the option.
      - V(false) adds a new line and leaves the commented-out one.
    type: bool
    default: true
  dialect:
    description:
      - How the file is read and edited, passed to the tool as C(--dialect). Left out, the tool
        chooses the dialect of the file's name (C(halvet FILE dialect) tells which, and why), such
        as V(php) for a php.ini, V(systemd) for a unit, V(generic) for a name that says nothing.
      - V(python), V(git), V(systemd), V(desktop), V(php), V(mysql), V(samba) and V(windows) read
        the file as that program reads it; V(generic) as they all agree, refusing an edit of a line
        they read differently.
      - V(common) is the common grammar (blanks around names and values trimmed, C(#) and C(;)
        comments, the last of several namesakes in effect); V(exact) is the tool's C(--exact)
        (every byte counts, the first namesake wins).
    type: str
    choices: [ python, git, systemd, desktop, php, mysql, samba, windows, generic, common, exact ]
  wait:
    description:
      - Seconds to wait for a lock that another process holds on the file (the tool's C(--wait)).
        V(0) fails at once.
    type: float
    default: 10
extends_documentation_fragment:
  - ansible.builtin.files
notes:
  - Unlike M(community.general.ini_file), a UTF-8 byte-order mark and CR LF line ends are kept,
    the comments of a removed option or section's neighbours stay, a last line without a line end
    gets none, and commented-out lines of the option are never removed.
  - Each edit is one locked C(halvet) call, after a C(get-all) that reads the option's values.
    Two cases take two edits, each all or nothing, that another reader may see between. With
    O(exclusive=true), replacing lines of other values by more than one missing value (C(set
    --all), then C(add)); and more than one value of an option the section lacks, when the first
    may take a commented-out line's place (C(set --uncomment), then C(add)).
  - Where several values are added, only the first takes a commented-out line's place; the others
    are new lines after the section's last key line.
  - A section without options cannot be added (the tool writes no empty section); O(state=present)
    without O(option) fails saying so.
requirements:
  - halvet (the command-line tool) on the managed host
author:
  - The Halvet developers
seealso:
  - module: community.general.ini_file
'''

EXAMPLES = r'''
- name: Raise PHP's memory limit, keeping every comment of php.ini
  halvet.ini.ini_file:
    path: /etc/php/8.2/cli/php.ini
    section: PHP
    option: memory_limit
    value: 256M

- name: Take the commented-out hint's place in journald.conf
  halvet.ini.ini_file:
    path: /etc/systemd/journald.conf
    section: Journal
    option: Storage
    value: persistent
    modify_inactive_option: true

- name: Remove an option, keep a backup
  halvet.ini.ini_file:
    path: /etc/mysql/my.cnf
    section: mysqld
    option: skip-name-resolve
    state: absent
    backup: true

- name: A systemd drop-in that replaces a unit's command (the empty value clears the list)
  halvet.ini.ini_file:
    path: /etc/systemd/system/apache2.service.d/override.conf
    section: Service
    option: ExecStart
    values:
      - ""
      - /usr/sbin/apache2ctl -DFOREGROUND

- name: Turn on two PHP extensions, beside the ones that are on
  halvet.ini.ini_file:
    path: /etc/php/8.2/cli/php.ini
    section: PHP
    option: extension
    values: [intl, mbstring]
    exclusive: false

- name: Turn off one extension, keeping the others
  halvet.ini.ini_file:
    path: /etc/php/8.2/cli/php.ini
    section: PHP
    option: extension
    value: gd
    state: absent
    exclusive: false

- name: Remove a whole section
  halvet.ini.ini_file:
    path: /etc/samba/smb.conf
    section: printers
    state: absent

- name: A file that must already be there, read byte for byte, with permissions set
  halvet.ini.ini_file:
    path: /etc/app/app.ini
    section: server
    option: port
    value: "8081"
    create: false
    dialect: exact
    mode: "0640"
    owner: root
    group: adm
'''

RETURN = r'''
path:
  description: The file.
  returned: always
  type: str
  sample: /etc/php/8.2/cli/php.ini
msg:
  description: What the task did.
  returned: always
  type: str
  sample: option changed
backup_file:
  description: The copy of the file before the change, with O(backup=true).
  returned: when a backup was made (the task changed the file, not in check mode)
  type: str
  sample: /etc/app/app.ini.2345.2027-01-03@17:01:02~
diff:
  description: The unified diff of the change, in diff mode (C(prepared)).
  returned: in diff mode, when something changed
  type: dict
commands:
  description: The halvet calls the task ran, each a list of arguments.
  returned: always
  type: list
  elements: list
  sample: [["halvet", "--wait", "10", "--missing-ok", "--", "/etc/app.ini", "get-all", "--",
            "server", "port"],
           ["halvet", "--wait", "10", "--exit-code", "--all", "--value-pattern", "!^8081$", "--",
            "/etc/app.ini", "set", "--", "server", "port", "8081"]]
'''

import os
import re
import time

from ansible.module_utils.basic import AnsibleModule

# The tool's exit statuses.
DONE = 0
NOT_FOUND = 1
USAGE = 2
CHANGED = 4


# The tool's --dialect names, in the order of the documentation.
DIALECTS = ['python', 'git', 'systemd', 'desktop', 'php', 'mysql', 'samba', 'windows', 'generic',
            'common', 'exact']


class ToolRun(object):
    """Runs the halvet tool on one file with the task's grammar, lock wait and modes."""

    def __init__(self, module, path):
        self.module = module
        self.path = path
        self.tool = module.get_bin_path('halvet', required=True)
        self.options = ['--wait', format(module.params['wait'], 'g')]
        if module.params['dialect'] is not None:
            self.options += ['--dialect', module.params['dialect']]
        self.commands = []
        self.diffs = []

    def _run(self, options, command, operands, ok=(DONE,)):
        # Run from the root, so that --diff names the file by its whole path (the tool names FILE
        # from the folder it runs in, and refuses one outside it).
        path = os.path.abspath(self.path)
        args = [self.tool] + self.options + options + ['--', path, command, '--'] + operands
        self.commands.append(args)
        rc, out, err = self.module.run_command(args, cwd='/')
        if rc not in ok:
            # The tool's one line says which file and why; nothing was written.
            reason = err.strip() or out.strip() or 'halvet exited %d' % rc
            self.module.fail_json(msg=reason, rc=rc, path=self.path, commands=self.commands)
        return rc, out

    def values(self, section, option):
        """Every value of the option in the sections of that name; none for a missing file, and
        None for a value continued over several lines, which get-all cannot list."""
        rc, out = self._run(['--missing-ok'], 'get-all', [section, option],
                            ok=(DONE, NOT_FOUND, USAGE))
        if rc == NOT_FOUND:
            return []
        if rc == USAGE:
            return [None]
        return out.split('\n')[:-1]

    def edit(self, options, command, operands):
        """One locked edit; whether it changed the file (with check mode: would change)."""
        if self.module.check_mode:
            options = ['--check'] + options
        else:
            options = ['--exit-code'] + options
        if self.module._diff:
            options = ['--diff'] + options
        rc, out = self._run(options, command, operands, ok=(DONE, CHANGED))
        if rc == CHANGED and self.module._diff:
            self.diffs.append(out)
        return rc == CHANGED


def backup_suffix():
    """The name ini_file gives a backup (AnsibleModule.backup_local's), as the tool's suffix."""
    return '.%d.%s' % (os.getpid(), time.strftime('%Y-%m-%d@%H:%M:%S~', time.localtime()))


def any_of(values):
    """A POSIX extended regular expression that finds exactly these whole values."""
    return '|'.join('^' + re.sub(r'([\\.\[()*+?{|^$])', r'\\\1', v) + '$' for v in values)


def unique(values):
    seen = []
    for value in values:
        if value not in seen:
            seen.append(value)
    return seen


def main():
    module = AnsibleModule(
        argument_spec=dict(
            path=dict(type='path', required=True, aliases=['dest']),
            section=dict(type='str'),
            option=dict(type='str'),
            value=dict(type='str'),
            values=dict(type='list', elements='str'),
            state=dict(type='str', default='present', choices=['absent', 'present']),
            exclusive=dict(type='bool', default=True),
            create=dict(type='bool', default=True),
            backup=dict(type='bool', default=False),
            allow_no_value=dict(type='bool', default=False),
            modify_inactive_option=dict(type='bool', default=True),
            # The tool's two grammars; another name is refused with these named.
            dialect=dict(type='str', choices=DIALECTS),
            wait=dict(type='float', default=10),
        ),
        mutually_exclusive=[['value', 'values']],
        add_file_common_args=True,
        supports_check_mode=True,
    )
    p = module.params
    path = p['path']
    section = p['section'] or ''
    option = p['option']
    state = p['state']

    if p['wait'] < 0:
        module.fail_json(msg='wait must be 0 or more seconds')

    if p['value'] is not None:
        values = [p['value']]
    else:
        values = unique(p['values'] or [])

    if state == 'present':
        if option is None:
            module.fail_json(msg='a section without options cannot be added: the halvet tool '
                                 'writes no empty section; give option and value')
        if not values:
            if p['allow_no_value']:
                module.fail_json(msg="allow_no_value without a value: an option without '=' is no "
                                     "key in the halvet tool's grammar")
            module.fail_json(msg="Parameter 'value(s)' must be defined if state=present and "
                                 "allow_no_value=False.")

    exists = os.path.exists(path)
    if not exists and not p['create']:
        module.fail_json(rc=257, msg='Destination %s does not exist!' % path)

    tool = ToolRun(module, path)
    result = dict(changed=False, path=path, msg='OK')

    def done(changed, msg):
        if changed:
            result['changed'] = True
            result['msg'] = msg

    uncomment = ['--uncomment'] if p['modify_inactive_option'] else []
    # The edits of the task, each (options, command, operands), planned from the option's lines.
    edits = []
    msg = 'option changed'

    if state == 'present':
        if not exists and not module.check_mode:
            folder = os.path.dirname(path)
            if folder and not os.path.isdir(folder):
                try:
                    os.makedirs(folder)
                except OSError as e:
                    module.fail_json(msg='halvet: %s: cannot write: %s' % (path, e.strerror))
        current = tool.values(section, option) if exists else []
        missing = [v for v in values if v not in current]
        if p['exclusive']:
            # As ini_file: each value once, the option's other lines gone.
            doubled = [v for v in unique(current) if v in values and current.count(v) > 1]
            replaced = doubled or [v for v in current if v not in values]
            need = doubled + missing
        else:
            doubled, replaced, need = [], [], missing
        if not current:
            msg = 'option added'
        if replaced:
            # One set --all turns the lines to replace (other values, and every line of a value
            # held twice) into one, in the last one's place; the other values are added.
            keep = [v for v in values if v not in doubled]
            pattern = ['--value-pattern', '!' + any_of(keep)] if keep else []
            if need:
                edits.append((['--all'] + pattern, 'set', [section, option, need.pop(0)]))
            else:
                edits.append((['--missing-ok'] + pattern, 'delete', [section, option]))
        elif need and not current and (uncomment or len(need) == 1):
            # A plain set, which may take a commented-out line's place (add never does).
            edits.append((uncomment, 'set', [section, option, need.pop(0)]))
        if need:
            operands = [section]
            for value in need:
                operands += [option, value]
            edits.append(([], 'add', operands))
    elif exists:
        if option is None:
            edits.append((['--missing-ok'], 'delete', [section]))
            msg = 'section removed'
        elif p['exclusive']:
            edits.append((['--missing-ok'], 'delete', [section, option]))
        elif values:
            edits.append((['--missing-ok', '--value-pattern', any_of(values)], 'delete',
                          [section, option]))
        # exclusive=false without values removes nothing, as in ini_file.

    suffix = backup_suffix() if p['backup'] and exists and not module.check_mode else None
    for options, command, operands in edits:
        if suffix is not None:
            # The backup is taken by the first call that changes the file, under its lock.
            options = ['--backup=' + suffix] + options
        if tool.edit(options, command, operands):
            done(True, msg)
            if suffix is not None:
                result['backup_file'] = path + suffix
                suffix = None

    if tool.diffs:
        result['diff'] = dict(prepared=''.join(tool.diffs))
    if os.path.exists(path):
        file_args = module.load_file_common_arguments(module.params)
        result['changed'] = module.set_fs_attributes_if_different(file_args, result['changed'])
    result['commands'] = tool.commands
    module.exit_json(**result)


if __name__ == '__main__':
    main()
