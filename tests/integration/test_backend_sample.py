"""The sample backend: it publishes its addresses beside frontmost.json,
serves the page with its close control, turns snapshots into the current
context and a timeline with durations, quits on request and on SIGTERM, and
runs under the shell in app mode."""

import json
import os
import signal
import subprocess
import time
import urllib.request

import pytest

from backend_tools import bundle_backend_folder, read_text, timed_wait, wait_for_backend
from harness import BUILD_DIR, wait_until

SAMPLE_FOLDER = os.path.join(BUILD_DIR, "bundle", "TockwiseCapture.app", "Contents", "Resources", "tockwise-backend")
SAMPLE = os.path.join(SAMPLE_FOLDER, "tockwise-backend")


def get(url):
    with urllib.request.urlopen(url, timeout=5) as reply:
        return reply.read().decode("utf-8")


def post(url):
    request = urllib.request.Request(url, data=b"", method="POST")
    with urllib.request.urlopen(request, timeout=5) as reply:
        return reply.status


def write_snapshot(path, sequence, app, title, ts, **extra):
    record = {"app": app, "title": title, "title_source": "window", "bundle_id": "", "pid": 100 + sequence,
              "window_id": 7, "sequence": sequence, "helper_pid": 1, "ts": ts, "permission_phase": "running",
              **extra}
    with open(path + ".tmp", "w") as f:
        json.dump(record, f)
    os.replace(path + ".tmp", path)


@pytest.fixture
def sample(tmp_path):
    """The sample backend on its own, on a port of the system's choosing."""
    state = tmp_path / "state"
    state.mkdir()
    frontmost = str(state / "frontmost.json")
    proc = subprocess.Popen([SAMPLE], env={**os.environ, "TOCKWISE_FRONTMOST_PATH": frontmost,
                                           "TOCKWISE_BACKEND_PORT": "0"},
                            stderr=subprocess.DEVNULL)
    base = wait_until(lambda: read_text(str(state / "backend_url.txt")), 10, what="the sample's address")
    yield proc, base, frontmost
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def test_publishes_both_addresses_on_loopback(sample):
    proc, base, frontmost = sample
    window = read_text(os.path.join(os.path.dirname(frontmost), "window_url.txt"))
    assert base.startswith("http://127.0.0.1:") and base.endswith("/")
    assert window == base


def test_serves_the_page_with_its_close_control(sample):
    _, base, _ = sample
    page = get(base)
    assert "<title>TockWise</title>" in page
    assert 'id="close"' in page
    script = get(base + "app.js")
    assert "window.confirm(" in script
    assert 'messageHandlers.tockwiseApp' in script and 'postMessage("close-confirmed")' in script


def test_turns_snapshots_into_the_current_context_and_a_timeline(sample):
    _, base, frontmost = sample
    now = time.time()
    write_snapshot(frontmost, 1, "Editor", "notes.txt", now - 30, document_path_if_exposed="/home/u/notes.txt")
    wait_until(lambda: json.loads(get(base + "api/state"))["current"].get("sequence") == 1, 5, what="snapshot 1")
    write_snapshot(frontmost, 2, "Editor", "notes.txt", now - 20,
                   document_path_if_exposed="/home/u/notes.txt")  # same context: no new entry
    wait_until(lambda: json.loads(get(base + "api/state"))["current"].get("sequence") == 2, 5, what="snapshot 2")
    write_snapshot(frontmost, 3, "Browser", "Docs", now - 10, url="https://example.org/docs")
    state = wait_until(lambda: (lambda s: s if s["current"].get("sequence") == 3 else None)(
        json.loads(get(base + "api/state"))), 5, what="snapshot 3")

    assert state["status"] == "capturing"
    assert state["current"]["app"] == "Browser"
    assert state["current"]["url"] == "https://example.org/docs"
    timeline = state["timeline"]
    assert [entry["app"] for entry in timeline] == ["Browser", "Editor"]
    assert timeline[0]["ended_at"] is None
    assert timeline[0]["detail"] == "https://example.org/docs"
    assert timeline[1]["detail"] == "/home/u/notes.txt"
    assert timeline[1]["duration"] == pytest.approx(20, abs=0.01)
    assert timeline[0]["duration"] == pytest.approx(10, abs=2)
    assert {t["app"]: round(t["seconds"]) for t in state["totals"]}["Editor"] == 20


def test_a_locked_screen_shows_as_away(sample):
    _, base, frontmost = sample
    write_snapshot(frontmost, 1, "Editor", "notes.txt", time.time() - 5)
    write_snapshot(frontmost, 2, "Editor", "notes.txt", time.time(), system_boundary="lock")
    state = wait_until(lambda: (lambda s: s if s["current"].get("sequence") == 2 else None)(
        json.loads(get(base + "api/state"))), 5, what="the lock snapshot")
    assert state["status"] == "away"
    assert state["timeline"][0]["kind"] == "away"


def test_quits_with_status_0_on_request(sample):
    proc, base, _ = sample
    assert post(base + "api/app/quit") == 200
    assert proc.wait(timeout=5) == 0


def test_ends_on_sigterm(sample):
    proc, _, _ = sample
    proc.send_signal(signal.SIGTERM)
    assert proc.wait(timeout=5) == -signal.SIGTERM


def test_runs_under_the_shell_and_quits_with_it(desktop, bundle, start_shell):
    build_id = read_text(os.path.join(bundle_backend_folder(bundle), "build-id.txt"))
    assert build_id.startswith("sample-")
    shell = start_shell(bundle, env={"TOCKWISE_BACKEND_PORT": "0"})
    base = wait_for_backend(bundle)
    state = wait_until(lambda: (lambda s: s if s["current"].get("sequence") else None)(
        json.loads(get(base + "api/state"))), 15, what="the shell's snapshots to reach the sample")
    assert state["backend"]["build_id"] == build_id
    assert state["backend"]["version"]
    shell.signal(signal.SIGTERM)
    status, took = timed_wait(shell, timeout=15)
    assert status == 0, shell.stderr()
    assert took < 1.5
