"""The one-time trust of the bundle's signing certificate in app mode: the
privileged request goes through a recording stand-in for pkexec, which then
runs the request as pkexec would, against a private trust store."""

import os
import subprocess
import time

import pytest

from harness import Bundle, wait_until

LOG_LINE = "TockWise requesting one-time signing certificate trust"
# Quote, double quote and backslash: the path must reach the tool unchanged.
AWKWARD_FOLDER = "it's a \"managed\" \\ install"


@pytest.fixture
def accessibility_off(desktop):
    desktop.set_a11y_enabled(False)
    yield
    desktop.set_a11y_enabled(False)


class Trust:
    """The stand-in runner, its record of calls and the private trust store."""

    def __init__(self, root):
        self.store = os.path.join(root, "trusted-signers")
        self.calls = os.path.join(root, "runner-calls")
        self.runner = os.path.join(root, "pkexec-stand-in")
        self.behave("exec \"$@\"")

    def behave(self, then):
        with open(self.runner, "w") as f:
            f.write("#!/bin/sh\nprintf '%s\\0' \"$@\" >> '" + self.calls + "'\nprintf '\\n' >> '" + self.calls
                    + "'\n" + then + "\n")
        os.chmod(self.runner, 0o755)

    def env(self, **extra):
        return {"TOCKWISE_PKEXEC": self.runner, "TOCKWISE_TRUST_STORE_DIR": self.store, **extra}

    def recorded(self):
        """One list of arguments per call."""
        try:
            with open(self.calls, "rb") as f:
                lines = f.read().split(b"\0\n")
        except FileNotFoundError:
            return []
        return [[a.decode() for a in line.split(b"\0")] for line in lines if line]


@pytest.fixture
def trust(tmp_path):
    return Trust(str(tmp_path))


def managed_bundle(tmp_path, folder="managed"):
    bundle = Bundle(tmp_path / folder)
    bundle.set_info("TOCKWISEManagedRoot", True)
    return bundle


def marker(bundle):
    return os.path.join(bundle.runtime_state, "certificate-trust-attempted.txt")


def read_marker(bundle):
    with open(marker(bundle), "rb") as f:
        return f.read().decode()


def started_up(bundle, shell):
    """Waits for the second start-up snapshot: the trust step is over then."""
    return wait_until(lambda: (s := bundle.read_frontmost()) and s.get("helper_pid") == shell.pid
                      and s["sequence"] >= 2 and s, timeout=30, what="start-up")


def certificate_of(bundle):
    return os.path.join(bundle.app, "Contents", "Resources", "TockWiseCaptureSigning.pem")


def tool_of(bundle):
    return os.path.join(bundle.app, "Contents", "MacOS", "tockwise-codesign")


def test_a_managed_bundle_asks_once_and_never_again(desktop, tmp_path, start_shell, trust, accessibility_off):
    bundle = managed_bundle(tmp_path, AWKWARD_FOLDER)
    shell = start_shell(bundle, env=trust.env())
    started_up(bundle, shell)
    assert trust.recorded() == [[tool_of(bundle), "add-trusted-cert", certificate_of(bundle)]]
    assert read_marker(bundle) == "attempted"
    assert shell.stderr().count(LOG_LINE) == 1
    # The stand-in ran the request: the store now trusts the bundle's identity.
    listing = subprocess.run([tool_of(bundle), "find-identity", "-v", "-p", "codesigning"],
                             env={**os.environ, **trust.env()}, capture_output=True, text=True).stdout
    assert '"TockWise Time Tracker"' in listing
    shell.stop()

    again = start_shell(bundle, env=trust.env())
    started_up(bundle, again)
    assert len(trust.recorded()) == 1
    assert LOG_LINE not in again.stderr()
    assert read_marker(bundle) == "attempted"


def test_an_already_trusted_identity_is_noted_without_asking(desktop, tmp_path, start_shell, trust,
                                                             accessibility_off):
    bundle = managed_bundle(tmp_path)
    subprocess.run([tool_of(bundle), "add-trusted-cert", certificate_of(bundle)], check=True,
                   env={**os.environ, **trust.env()})
    shell = start_shell(bundle, env=trust.env())
    started_up(bundle, shell)
    assert read_marker(bundle) == "trusted"
    assert trust.recorded() == []
    assert LOG_LINE not in shell.stderr()


def test_the_project_layout_never_asks(desktop, bundle, start_shell, trust, accessibility_off):
    shell = start_shell(bundle, env=trust.env())
    started_up(bundle, shell)
    assert trust.recorded() == []
    assert not os.path.exists(marker(bundle))


def test_working_permissions_need_no_trust(desktop, tmp_path, start_shell, trust, accessibility_off):
    desktop.set_a11y_enabled(True)
    bundle = managed_bundle(tmp_path)
    shell = start_shell(bundle, env=trust.env())
    started_up(bundle, shell)
    assert trust.recorded() == []
    assert not os.path.exists(marker(bundle)), "a later start with a missing permission may still ask"


def test_helper_only_mode_never_asks(desktop, tmp_path, start_shell, trust, accessibility_off):
    bundle = managed_bundle(tmp_path)
    shell = start_shell(bundle, "--helper-only", env=trust.env())
    started_up(bundle, shell)
    assert trust.recorded() == []
    assert not os.path.exists(marker(bundle))


def test_a_request_left_open_is_terminated_at_the_limit(desktop, tmp_path, start_shell, trust, accessibility_off):
    terminated = os.path.join(str(tmp_path), "terminated")
    trust.behave(f"trap 'echo yes > \"{terminated}\"; exit 1' TERM\nwhile :; do sleep 0.05; done")
    bundle = managed_bundle(tmp_path)
    started = time.monotonic()
    shell = start_shell(bundle, env=trust.env(TOCKWISE_TRUST_WAIT_SECONDS="1.5"))
    wait_until(lambda: os.path.exists(terminated), timeout=15, what="the request terminated")
    assert time.monotonic() - started >= 1.5
    started_up(bundle, shell)
    assert read_marker(bundle) == "attempted"
    assert shell.stderr().count(LOG_LINE) == 1


def test_a_runner_that_cannot_start_counts_as_attempted(desktop, tmp_path, start_shell, trust, accessibility_off):
    bundle = managed_bundle(tmp_path)
    shell = start_shell(bundle, env=trust.env(TOCKWISE_PKEXEC=os.path.join(str(tmp_path), "absent")))
    started_up(bundle, shell)
    assert read_marker(bundle) == "attempted"
