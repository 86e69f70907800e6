"""The code README.md shows in its section "Calling Quorvane from a host"
is the code the tests build and run: each fenced block must stand, line for
line, in a file of include/, examples/ or shim/.

    python3 tests/readme_examples.py SOURCE_DIR
"""
import os
import re
import sys


def blocks(readme):
    section = re.search(r"^### Calling Quorvane from a host\n(.*?)^##",
                        readme, re.S | re.M)
    if section is None:
        return None
    return re.findall(r"^```[a-z]*\n(.*?)^```", section.group(1), re.S | re.M)


def main(root):
    with open(os.path.join(root, "README.md"), encoding="utf-8") as f:
        found = blocks(f.read())
    if not found:
        print("README.md has no code in \"Calling Quorvane from a host\"")
        return 1
    sources = []
    for top in ("include", "examples", "shim"):
        for directory, _, files in os.walk(os.path.join(root, top)):
            for name in files:
                with open(os.path.join(directory, name), encoding="utf-8",
                          errors="replace") as f:
                    sources.append(f.read())
    missing = [b for b in found if not any(b in s for s in sources)]
    for block in missing:
        print("README.md shows code that no sample or header holds:\n" + block)
    print("%d code blocks of README.md checked" % len(found))
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
