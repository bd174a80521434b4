#!/usr/bin/python3
"""Checks that every #include "..." between our libraries points down the layers.

    scripts/check-include-layers.py [source folder]     (default: src/ beside this script)

A folder under src/ is a library (its CMake target is named after it); a file belongs to the
deepest library folder that holds it. A file may include headers of its own library and of
any library on a lower level. It may not include a library above it, nor one beside it on its
own level: none of the libraries that share a level links another (see the DEPENDS lines of
src/*/CMakeLists.txt). Includes that name no file under the source folder (generated headers
such as BinaryData.h) are not ours and are left alone.

Prints one line for each include that points up or sideways, and for each file outside every
library, and exits with 1 when there is any; exits with 0 and prints nothing otherwise.
"""

import pathlib
import re
import sys

# The libraries, top to bottom. Each level may include the levels below it.
LAYERS = [
    ["app"],                                            # the application shell
    ["editor"],
    ["audio_lab", "audio_doctor/workbench"],
    ["app/skills"],
    ["ui"],
    ["app/settings", "app/core"],
    ["audio_doctor/batch"],
    ["audio_doctor/figures", "audio_doctor/plugins"],
    ["audio_doctor/engine"],
    ["platform"],
]

SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
INCLUDE_LINE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')

LEVEL_OF = {library: level for level, libraries in enumerate(LAYERS) for library in libraries}


def library_of(relative_folder):
    """The deepest library folder that holds relative_folder ("a/b"), or None."""
    parts = relative_folder.split("/") if relative_folder not in ("", ".") else []
    for length in range(len(parts), 0, -1):
        candidate = "/".join(parts[:length])
        if candidate in LEVEL_OF:
            return candidate
    return None


def is_allowed(from_library, to_library):
    return from_library == to_library or LEVEL_OF[to_library] > LEVEL_OF[from_library]


def find_problems(source_root):
    source_root = pathlib.Path(source_root)
    problems = []

    for path in sorted(source_root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue

        relative = path.relative_to(source_root).as_posix()
        from_library = library_of(path.parent.relative_to(source_root).as_posix())

        if from_library is None:
            problems.append(f"src/{relative}: lies in no library of the layer order")
            continue

        with open(path, encoding="utf-8", errors="replace") as lines:
            for number, line in enumerate(lines, start=1):
                match = INCLUDE_LINE.match(line)
                if match is None:
                    continue

                included = match.group(1)
                if not (source_root / included).is_file():
                    continue  # a system, framework or generated header

                to_library = library_of(pathlib.PurePosixPath(included).parent.as_posix())
                if to_library is None:
                    problems.append(f"src/{relative}:{number}: includes \"{included}\", "
                                    "which lies in no library of the layer order")
                elif not is_allowed(from_library, to_library):
                    where = "beside" if LEVEL_OF[to_library] == LEVEL_OF[from_library] else "above"
                    problems.append(f"src/{relative}:{number}: {from_library} includes \"{included}\" "
                                    f"of {to_library}, {where} it")

    return problems


def main(arguments):
    if len(arguments) > 1:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2

    default_root = pathlib.Path(__file__).resolve().parent.parent / "src"
    source_root = pathlib.Path(arguments[0]) if arguments else default_root

    if not source_root.is_dir():
        print(f"no source folder at {source_root}", file=sys.stderr)
        return 2

    problems = find_problems(source_root)
    for problem in problems:
        print(problem)

    if problems:
        print(f"{len(problems)} include(s) against the layer order (top to bottom: "
              + " -> ".join(", ".join(level) for level in LAYERS) + ")")
        return 1

    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
