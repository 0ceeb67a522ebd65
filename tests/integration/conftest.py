"""Fixtures of the integration tests: a private desktop, and a private copy of
the built bundle, so tests never share state with each other or with the
developer's own runs. What the tests share lives in tests/support."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))

# Bundle and Shell are taken from here by the benchmarks as well.
from harness import Bundle, Shell, desktop_fixture, start_shell_fixture  # noqa: E402,F401

desktop = desktop_fixture("desktop")


@pytest.fixture
def bundle(tmp_path):
    return Bundle(tmp_path / "project")


start_shell = start_shell_fixture("desktop")
