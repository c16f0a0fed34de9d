"""Compares the bytes each module's steps changed (run-compare.sh's folders): lines removed and
added, their bytes, and whether a byte-order mark and the CR LF line ends stayed. Fails when
halvet.ini.ini_file changed more than the lines its task edits, or lost either, or when a second
run of it changed anything."""
import difflib
import json
import os
import sys

work = sys.argv[1]
sides = ['halvet', 'community']
steps = json.load(open(os.path.join(work, 'steps.json')))


def change(before, after):
    old = before.splitlines(keepends=True)
    new = after.splitlines(keepends=True)
    removed = added = removed_bytes = added_bytes = 0
    crlf_lost = [0]
    for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, old, new, autojunk=False).get_opcodes():
        if tag != 'equal':
            removed += i2 - i1
            added += j2 - j1
            removed_bytes += sum(len(x) for x in old[i1:i2])
            added_bytes += sum(len(x) for x in new[j1:j2])
        if tag == 'replace':
            for a, b in zip(old[i1:i2], new[j1:j2]):
                if a.endswith(b'\r\n') and not b.endswith(b'\r\n') and a[:-2] == b[:-1]:
                    crlf_lost[0] += 1
    notes = []
    if before.startswith(b'\xef\xbb\xbf') and not after.startswith(b'\xef\xbb\xbf'):
        notes.append('BOM lost')
    if crlf_lost[0]:
        notes.append('CR LF made LF on %d lines' % crlf_lost[0])
    return removed, added, removed_bytes, added_bytes, notes


failures = []
rows = []
for side in sides:
    if not os.path.isdir(os.path.join(work, side)):
        continue
    last = {}
    for index, step in enumerate(steps):
        before = last.get(step['file'])
        if before is None:
            before = open(os.path.join(work, 'originals', step['file']), 'rb').read()
        after = open(os.path.join(work, side, 'steps', str(index)), 'rb').read()
        last[step['file']] = after
        changed = open(os.path.join(work, side, 'steps', '%d.changed' % index)).read()
        removed, added, rb, ab, notes = change(before, after)
        if step.get('backup'):
            # The copy of the bytes before, named as AnsibleModule.backup_local names it.
            name = open(os.path.join(work, side, 'steps', '%d.backup' % index)).read()
            path = os.path.join(work, side, step['file'])
            if not name.startswith(path + '.') or not name.endswith('~'):
                notes.append('backup named %r' % name)
            elif open(name, 'rb').read() != before:
                notes.append('backup not the bytes before')
            else:
                notes.append('backed up as ' + os.path.basename(name))
        rows.append((side, step['name'], changed, removed, added, rb, ab, ', '.join(notes)))
        if side == 'halvet':
            # One line for an option (most: several values); a new section adds a blank line and
            # its header too.
            most = step.get('most', 1)
            faults = [n for n in notes if not n.startswith('backed up')]
            if faults or ('option' in step and
                           (removed > step.get('most_removed', 1) or added > most)):
                failures.append('%s: -%d +%d lines %s' % (step['name'], removed, added, notes))
    again = [open(os.path.join(work, side, 'again', '%d.changed' % i)).read()
             for i in range(len(steps))]
    rows.append((side, 'second run: steps changed', str(again.count('True')), '', '', '', '', ''))
    if side == 'halvet' and 'True' in again:
        failures.append('the second run changed steps %s'
                        % [i for i, c in enumerate(again) if c == 'True'])

print('%-10s %-42s %-8s %9s %9s  %s' % ('module', 'step', 'changed', 'lines -/+', 'bytes -/+',
                                        'notes'))
for side, name, changed, removed, added, rb, ab, notes in rows:
    lines = '%s/%s' % (removed, added) if removed != '' else ''
    size = '%s/%s' % (rb, ab) if rb != '' else ''
    print('%-10s %-42s %-8s %9s %9s  %s' % (side, name, changed, lines, size, notes))
if failures:
    print('halvet.ini.ini_file changed more than it should:\n  ' + '\n  '.join(failures))
    sys.exit(1)
