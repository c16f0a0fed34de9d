"""desktop: GLib's GKeyFile (through python3-gi) on the .desktop files of the installed packages:
each value as g_key_file_get_string gives it (escapes read), a locale's key such as Name[de] a key
of its own, repeated groups merged, the last of repeated keys in effect."""


from oracle import Dialect, Skip, installed, written

PATTERNS = ["/usr/share/applications/*.desktop", "/etc/xdg/autostart/*.desktop",
            "/usr/share/*/applications/*.desktop"]
MADE = {
    "made-hostile.desktop": "# comment\n[Desktop Entry]\nType=Application\nName = Spaced\n"
                            "Name[de]=Mit Locale\nExec=app %U ; not a comment\n"
                            "Comment=Tab\\there\\sand a \\\\ backslash\nKeywords=a;b\\;c;\n"
                            "Icon=first\nIcon=second\n[Desktop Action new]\nName=New\n"
                            "[Desktop Entry]\nTerminal=false\n",
    "made-spacing.desktop": "[Desktop Entry]\nType=Application\n  Icon=indented\n"
                            "Name[sr@latin]=Latinica\nExec=app  \nComment=\\sleading\n"
                            "Empty=\nX-Equals=a=b\n",
}


class Desktop(Dialect):
    name = "desktop"

    def prepare(self, scratch):
        try:
            import gi
            gi.require_version("GLib", "2.0")
            from gi.repository import GLib
            self.GLib = GLib
        except (ImportError, ValueError) as why:
            raise Skip(f"GLib through python3-gi not found ({why}): needs python3-gi and "
                       "gir1.2-glib-2.0 for Debian's python3")
        files = installed(PATTERNS) + written(scratch, MADE)
        return files

    def read(self, path, hint):
        GLib = self.GLib
        keyfile = GLib.KeyFile()
        try:
            keyfile.load_from_file(path, GLib.KeyFileFlags.KEEP_TRANSLATIONS)
        except GLib.Error:
            return None
        reading = {}
        for group in keyfile.get_groups()[0]:
            for key in keyfile.get_keys(group)[0]:
                try:
                    value = keyfile.get_string(group, key)
                except GLib.Error as why:
                    try:
                        # A list's value (Keywords=a;b\;c;): as the file holds it.
                        keyfile.get_string_list(group, key)
                        value = keyfile.get_value(group, key)
                    except GLib.Error:  # a program that asks for the value gets none
                        value = f"(GLib: {why.message})"
                reading[(group, key)] = [value]
        return reading

    def new_value(self, section, key, value):
        return "halvet set"

    def new_key(self, reading, section):
        return "X-Halvet-New", "C:\\path with\ttab"  # the tool must escape it as GLib does


DIALECT = Desktop()
