"""The configparser row of the comparison: read IN into a ConfigParser, then write it to OUT."""

import configparser
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: configparser_load_save.py IN OUT", file=sys.stderr)
        return 2
    # As close to Halvet's grammar as configparser goes: no interpolation, names kept as written,
    # repeated names allowed.
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    with open(sys.argv[1], encoding="utf-8") as source:
        parser.read_file(source)
    with open(sys.argv[2], "w", encoding="utf-8") as target:
        parser.write(target)
    print(f"{len(parser.sections())} sections")
    return 0


if __name__ == "__main__":
    sys.exit(main())
