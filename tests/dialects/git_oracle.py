"""git: `git config --file F --list -z` (and, through the comparison of every value of a key the
program keeps several of, `--get-all`) on config files that git itself writes: `git config -f`,
`git remote add`, `git submodule add` (.gitmodules), a new repository's .git/config, and one written
by hand with what git-config(1) allows. git's packages ship no config file of their own."""

import os
import re
import shutil
import subprocess

from oracle import Dialect, Skip, run

HAND_WRITTEN = """\
# written by hand, read as git-config(1) says
[core]
\tbare = false ; a comment after the value
\tEditor = "vim -c \\"set tw=72\\""  # quoted, escaped
[Remote "Origin"]
\turl = https://example.org/a.git
\tfetch = +refs/heads/*:refs/remotes/origin/*
\tfetch = +refs/tags/*:refs/tags/*
[alias]
\tst = "status -sb ; echo \\"done\\""
\tlong = log \\
\t\t--oneline
\tempty =
\tflag
[a.B]
\tkey = legacy subsection
[core]
\tautocrlf = input
[user] name = Inline Header
[escapes]
	esc = "a\\tb\\nc"
	trail = "quoted \\
continued"
	case = "keeps ; # \\" inside"
[Section "Sub Sect"]
	Key-Name = dashed
"""

# Values that git quotes or escapes when it writes them.
HOSTILE = ['has "quotes"', "semi ; colon", "hash # mark", "back\\slash", " leading blank",
           "trailing blank ", "tab\there"]


def git(*args, cwd=None):
    subprocess.run(["git", "-c", "protocol.file.allow=always", *args], cwd=cwd, check=True,
                   capture_output=True, env={**os.environ, "GIT_CONFIG_NOSYSTEM": "1",
                                             "HOME": cwd or os.getcwd(),
                                             "GIT_AUTHOR_NAME": "t", "GIT_AUTHOR_EMAIL": "t@e",
                                             "GIT_COMMITTER_NAME": "t", "GIT_COMMITTER_EMAIL": "t@e"})


def program_section(inside, keep_dotted):
    """git's name of a section from the inside of its header, or from the tool's name of it."""
    if keep_dotted:  # the dialect names [remote "origin"] remote.origin already
        head, dot, rest = inside.partition(".")
        return head.lower() + dot + rest
    m = re.match(r'\s*([^\s"]+)\s+"((?:[^"\\]|\\.)*)"\s*$', inside)
    if m:
        return m.group(1).lower() + "." + re.sub(r"\\(.)", r"\1", m.group(2))
    return inside.lower()


class Git(Dialect):
    name = "git"

    def prepare(self, scratch):
        if not shutil.which("git"):
            raise Skip("git not found")
        files = []
        sub = os.path.join(scratch, "sub")
        repo = os.path.join(scratch, "repo")
        for folder in (sub, repo):
            git("init", "-q", folder, cwd=scratch)
        git("commit", "-q", "--allow-empty", "-m", "a", cwd=sub)
        git("remote", "add", "origin", "https://example.org/repo.git", cwd=repo)
        git("remote", "add", "Upstream", "git@example.org:up/repo.git", cwd=repo)
        git("config", "--add", "remote.origin.fetch", "+refs/tags/*:refs/tags/*", cwd=repo)
        git("config", "branch.main.remote", "origin", cwd=repo)
        git("config", "alias.st", 'status -sb ; echo "done"', cwd=repo)
        git("submodule", "add", "-q", sub, "modules/sub", cwd=repo)
        files += [("made:repo/.git/config", os.path.join(repo, ".git", "config")),
                  ("made:repo/.gitmodules", os.path.join(repo, ".gitmodules"))]
        issue = os.path.join(scratch, "issue.gitconfig")
        with open(issue, "w") as f:
            f.write("[user]\nname = A\n")
        git("config", "-f", issue, "user.email", "a@example.org", cwd=scratch)
        files.append(("made:user-name-then-email", issue))
        written = os.path.join(scratch, "written.gitconfig")
        for i, value in enumerate(HOSTILE):
            git("config", "-f", written, f"values.key{i}", value, cwd=scratch)
        git("config", "-f", written, 'Sub.With "quote\\back.slash".Key', "v", cwd=scratch)
        git("config", "-f", written, "Mixed.CaseName", "kept", cwd=scratch)
        git("config", "-f", written, "--add", "multi.value", "one", cwd=scratch)
        git("config", "-f", written, "--add", "multi.value", "two", cwd=scratch)
        files.append(("made:git-config-f", written))
        hand = os.path.join(scratch, "hand.gitconfig")
        with open(hand, "w") as f:
            f.write(HAND_WRITTEN)
        files.append(("made:hand-written", hand))
        return files

    def read(self, path, hint):
        status, out, _ = run(["git", "config", "--file", path, "--list", "-z"],
                             env={**os.environ, "GIT_CONFIG_NOSYSTEM": "1"})
        if status != 0:
            return None
        reading = {}
        for entry in out.decode("utf-8", errors="surrogateescape").split("\0"):
            if not entry:
                continue
            name, _, value = entry.partition("\n")
            section, _, key = name.rpartition(".")
            reading.setdefault((section, key), []).append(value)
        return reading

    def program_name(self, section, key, tool_has_dialects):
        return program_section(section, tool_has_dialects), key.lower()

    def new_value(self, section, key, value):
        return HOSTILE[sum(map(ord, key)) % len(HOSTILE)] if len(key) % 2 else "halvet-set"

    def new_key(self, reading, section):
        return "halvetnewkey", 'new "quoted" ; # \\ value'


DIALECT = Git()
