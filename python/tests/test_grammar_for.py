"""The dialect of a path, from its name and folders, as the tool's table chooses it."""

import os
import pathlib

import pytest

import halvet


@pytest.mark.parametrize(
    "path, dialect, rule",
    [
        ("/etc/php/8.2/cli/php.ini", "php", 'name "php.ini"'),
        ("setup.cfg", "python", 'name "setup.cfg"'),
        ("/src/repo/.git/config", "git", 'folder "*.git/" and name "config"'),
        ("/etc/systemd/system/x.service.d/override.conf", "systemd",
         'folder "*.UNIT.d/" and suffix ".conf"'),
        ("/etc/mysql/conf.d/x.cnf", "mysql", 'folder "mysql/" and suffix ".cnf"'),
        ("notes.ini", "generic", "no rule matched"),
        ("/etc/php/", "generic", "no rule matched"),
    ],
)
def test_names_the_dialect_and_its_rule(path, dialect, rule):
    assert halvet.grammar_for(path) == (dialect, rule)


def test_takes_every_kind_of_path():
    assert halvet.grammar_for(pathlib.Path("/etc/samba/smb.conf")) == ("samba", 'name "smb.conf"')
    assert halvet.grammar_for(b"/etc/samba/smb.conf") == ("samba", 'name "smb.conf"')
    # A name that is no UTF-8 reaches the table as the file system's bytes.
    odd = os.fsdecode(b"/etc/samba/\xff/smb.conf")
    assert halvet.grammar_for(odd) == ("samba", 'name "smb.conf"')
    assert halvet.grammar_for(os.fsdecode(b"/etc/\xff.service")) == ("systemd", 'suffix ".service"')
    with pytest.raises(TypeError):
        halvet.grammar_for(None)
