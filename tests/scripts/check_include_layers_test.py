#!/usr/bin/python3
"""Tests of scripts/check-include-layers.py: a table of includes in a small tree, and a copy of
the real source tree with one include turned upwards."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

REPOSITORY = pathlib.Path(__file__).resolve().parent.parent.parent
CHECK = REPOSITORY / "scripts" / "check-include-layers.py"


def run_check(source_root):
    result = subprocess.run([sys.executable, str(CHECK), str(source_root)], capture_output=True, text=True)
    return result.returncode, result.stdout


def write(root, relative, text=""):
    path = pathlib.Path(root) / relative
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(text)


class SmallTree(unittest.TestCase):
    # (file, the header it includes, passes)
    CASES = [
        ("app/Shell.cpp", "editor/Editor.h", True),
        ("app/Shell.cpp", "app/core/Processor.h", True),
        ("app/core/Processor.cpp", "app/core/Processor.h", True),
        ("app/core/Processor.cpp", "platform/Tap.h", True),
        ("ui/Meter.cpp", "app/settings/Keys.h", True),
        ("audio_doctor/workbench/Content.cpp", "app/skills/Skills.h", True),
        ("app/core/Processor.cpp", "app/Shell.h", False),
        ("app/core/Processor.cpp", "ui/Meter.h", False),
        ("ui/Meter.cpp", "app/skills/Skills.h", False),
        ("platform/Tap.cpp", "audio_doctor/engine/Asset.h", False),
        ("audio_doctor/engine/Asset.cpp", "audio_doctor/figures/Figure.h", False),
        ("app/core/Processor.cpp", "app/settings/Keys.h", False),
        ("audio_doctor/figures/Figure.cpp", "audio_doctor/plugins/Host.h", False),
        ("audio_lab/Lab.cpp", "audio_doctor/workbench/Content.h", False),
        ("audio_doctor/workbench/Content.cpp", "audio_lab/Lab.h", False),
    ]

    HEADERS = ["app/Shell.h", "editor/Editor.h", "app/core/Processor.h", "platform/Tap.h", "app/settings/Keys.h",
               "app/skills/Skills.h", "ui/Meter.h", "audio_doctor/engine/Asset.h", "audio_doctor/figures/Figure.h",
               "audio_doctor/plugins/Host.h", "audio_lab/Lab.h", "audio_doctor/workbench/Content.h"]

    def test_each_include_against_the_layer_order(self):
        for source, header, passes in self.CASES:
            with self.subTest(source=source, header=header), tempfile.TemporaryDirectory() as root:
                for each in self.HEADERS:
                    write(root, each, "#pragma once\n")
                write(root, source, f'// A file.\n#include <vector>\n#include "{header}"\n')

                code, output = run_check(root)

                self.assertEqual(code, 0 if passes else 1, output)
                if not passes:
                    self.assertIn(f'src/{source}:3:', output)
                    self.assertIn(f'"{header}"', output)

    def test_headers_that_are_not_ours_are_left_alone(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "platform/Tap.cpp", '#include "BinaryData.h"\n#include "juce_core/juce_core.h"\n')
            self.assertEqual(run_check(root), (0, ""))

    def test_a_file_outside_every_library_fails(self):
        with tempfile.TemporaryDirectory() as root:
            write(root, "newfolder/Thing.cpp", "int thing;\n")
            code, output = run_check(root)
            self.assertEqual(code, 1)
            self.assertIn("src/newfolder/Thing.cpp", output)


class SourceTreeCopy(unittest.TestCase):
    def test_an_injected_upward_include_fails_and_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            copy = pathlib.Path(folder) / "src"
            shutil.copytree(REPOSITORY / "src", copy)
            target = sorted((copy / "platform").glob("*.cpp"))[0]
            shell_header = sorted((copy / "app").glob("*.h"))[0].relative_to(copy).as_posix()
            lines = target.read_text().splitlines(keepends=True)
            lines.insert(1, f'#include "{shell_header}"\n')
            target.write_text("".join(lines))

            code, output = run_check(copy)

            self.assertEqual(code, 1)
            self.assertIn(f'src/platform/{target.name}:2: platform includes "{shell_header}" of app, above it',
                          output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
