"""The Debian package on this machine: built from the build tree, installed with
apt-get, used the way a user would (the application menu's entry, start at
login, the trust step through pkexec and the package's polkit action), then
removed and purged. The package is installed only while this module runs and
purged when it ends, passed or failed, so no autostart entry stays behind for
the other tests on the machine."""

import configparser
import fcntl
import json
import os
import re
import shlex
import shutil
import signal
import subprocess

import pytest

from harness import BUILD_DIR, SOURCE_DIR, wait_until
from gnome_session import EXTENSION_UUID

PACKAGE = "tockwise-capture"
APP = "/opt/tockwise-capture/TockwiseCapture.app"
SHELL = f"{APP}/Contents/MacOS/tockwise-capture"
TOOL = f"{APP}/Contents/MacOS/tockwise-codesign"
CERTIFICATE = f"{APP}/Contents/Resources/TockWiseCaptureSigning.pem"
DESKTOP_ENTRY = "/usr/share/applications/com.tockwise.capture.desktop"
AUTOSTART_ENTRY = "/etc/xdg/autostart/com.tockwise.capture.desktop"
USER_UNIT = "tockwise-capture-helper.service"
USER_UNIT_FILE = f"/usr/lib/systemd/user/{USER_UNIT}"
POLKIT_ACTION = "/usr/share/polkit-1/actions/com.tockwise.capture.policy"
ICON = "/usr/share/icons/hicolor/scalable/apps/com.tockwise.capture.svg"
TRUST_ACTION_ID = "com.tockwise.capture.trust-signing-certificate"
TRUST_STORE_ROOT = "/etc/tockwise"
TRUST_STORE = f"{TRUST_STORE_ROOT}/trusted-signers"
STAND_IN = os.path.join(SOURCE_DIR, "tests", "support", "pkexec_stand_in.py")
APT = ["apt-get", "-o", "DPkg::Lock::Timeout=900", "-y", "-q"]
APT_ENV = {**os.environ, "DEBIAN_FRONTEND": "noninteractive"}
LOG_LINE = "TockWise requesting one-time signing certificate trust"


def package_status():
    out = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Abbrev}", PACKAGE], capture_output=True, text=True)
    return out.stdout.strip() if out.returncode == 0 else ""


def purge_package():
    if package_status() not in ("", "un"):
        subprocess.run(["dpkg", "--purge", PACKAGE], env=APT_ENV, capture_output=True,
                       timeout=600)


def apt(*args):
    out = subprocess.run([*APT, *args], env=APT_ENV, capture_output=True, text=True, timeout=900)
    assert out.returncode == 0, out.stdout + out.stderr
    return out.stdout


def desktop_entry(path):
    parser = configparser.RawConfigParser(interpolation=None, strict=True)
    parser.optionxform = str
    parser.read(path)
    return dict(parser["Desktop Entry"])


def exec_argv(entry):
    """The Exec line as an argument vector, field codes removed (none are set)."""
    return [word for word in shlex.split(entry["Exec"]) if not (len(word) == 2 and word[0] == "%")]


class TrustRecord:
    """The stand-in's log: one record per pkexec call."""

    def __init__(self, root):
        self.path = os.path.join(root, "pkexec-calls.jsonl")

    def env(self):
        return {"TOCKWISE_PKEXEC": STAND_IN, "TOCKWISE_PKEXEC_RECORD": self.path}

    def calls(self):
        try:
            with open(self.path) as f:
                return [json.loads(line) for line in f if line.strip()]
        except OSError:
            return []


def installed_processes(*data_homes):
    """Pids of running programs of the installed bundle, and of backend
    copies that run from these data folders."""
    roots = (APP + "/", *(str(d) + "/" for d in data_homes))
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if exe.startswith(roots):
            found.append(int(entry))
    return found


def data_files(root):
    """Every file below root, as paths relative to it."""
    found = set()
    for folder, _dirs, files in os.walk(root):
        found.update(os.path.relpath(os.path.join(folder, f), root) for f in files)
    return found


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    """Builds the package, installs it and, at the end, purges it and puts the
    machine's product trust store back as it was."""
    assert os.geteuid() == 0, "the package test installs into this machine and runs as root"
    # The package is the machine's: a second checkout running this test at the
    # same time would purge it under this one's feet.
    os.makedirs("/run/lock", exist_ok=True)
    machine_lock = open("/run/lock/tockwise-capture-package-test.lock", "w")
    fcntl.flock(machine_lock, fcntl.LOCK_EX)
    # A run that was killed may have left the package behind.
    purge_package()
    saved_store = None
    if os.path.exists(TRUST_STORE_ROOT):
        saved_store = str(tmp_path_factory.mktemp("saved-trust") / "tockwise")
        shutil.copytree(TRUST_STORE_ROOT, saved_store, symlinks=True)
        shutil.rmtree(TRUST_STORE_ROOT)
    try:
        out = subprocess.run(["bash", "scripts/package.sh"], cwd=SOURCE_DIR, capture_output=True, text=True,
                             env={**os.environ, "TOCKWISE_BUILD_DIR": BUILD_DIR}, timeout=600)
        assert out.returncode == 0, out.stdout + out.stderr
        deb = out.stdout.strip().splitlines()[-1]
        if not os.path.isabs(deb):
            deb = os.path.join(SOURCE_DIR, deb)
        apt("install", "--no-install-recommends", os.path.abspath(deb))
        listed = subprocess.run(["dpkg", "-L", PACKAGE], capture_output=True, text=True, check=True).stdout
        yield {"deb": deb, "files": [p for p in listed.splitlines() if p.startswith("/")]}
    finally:
        purge_package()
        shutil.rmtree(TRUST_STORE_ROOT, ignore_errors=True)
        if saved_store:
            shutil.copytree(saved_store, TRUST_STORE_ROOT, symlinks=True)
    assert package_status() in ("", "un"), "the package is still installed"
    assert not os.path.exists(AUTOSTART_ENTRY)
    machine_lock.close()


def test_the_package_holds_the_signed_managed_bundle_and_its_entries(installed):
    control = subprocess.run(["dpkg-deb", "-f", installed["deb"], "Depends"], capture_output=True, text=True,
                             check=True).stdout
    depends = {d.strip().split()[0] for d in control.split(",")}
    assert {"at-spi2-core", "pkexec", "libwebkit2gtk-4.1-0", "libatspi2.0-0", "libgtk-3-0"} <= depends

    with open(f"{APP}/Contents/Info.json") as f:
        assert json.load(f)["TOCKWISEManagedRoot"] is True
    # Signed after stripping: the signature covers the installed bytes.
    details = subprocess.run([TOOL, "-dvv", SHELL], capture_output=True, text=True).stderr
    assert "Authority=TockWise Time Tracker" in details.splitlines()
    assert "Signature=adhoc" not in details
    # Only the certificate travels; the key stays with the builder.
    extracted = subprocess.run(["dpkg-deb", "--fsys-tarfile", installed["deb"]], capture_output=True,
                               check=True).stdout
    assert b"PRIVATE KEY" not in extracted
    assert os.path.isfile(CERTIFICATE) and os.path.isfile(ICON)
    assert os.access(f"{APP}/Contents/Resources/tockwise-backend/tockwise-backend", os.X_OK)
    # The GNOME Shell extension system-wide in the format of this machine's
    # GNOME Shell; the bundle keeps both.
    shell_version = subprocess.run(["gnome-shell", "--version"], capture_output=True, text=True).stdout
    major = int(re.search(r"GNOME Shell (\d+)", shell_version).group(1))
    with open(f"/usr/share/gnome-shell/extensions/{EXTENSION_UUID}/metadata.json") as f:
        versions = json.load(f)["shell-version"]
    assert str(major) in versions and (versions[0] == "45") == (major >= 45)
    for folder in ("gnome-shell-extension", "gnome-shell-extension-45"):
        assert os.path.isfile(f"{APP}/Contents/Resources/{folder}/{EXTENSION_UUID}/extension.js")

    for path in (DESKTOP_ENTRY, AUTOSTART_ENTRY):
        out = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
        assert out.returncode == 0 and not out.stdout.strip(), out.stdout
    menu = desktop_entry(DESKTOP_ENTRY)
    assert exec_argv(menu) == [SHELL] and menu["Icon"] == "com.tockwise.capture"
    login = desktop_entry(AUTOSTART_ENTRY)
    assert exec_argv(login) == [SHELL] and login["X-GNOME-Autostart-enabled"] == "true"
    assert "Hidden" not in login and login["TryExec"] == SHELL
    # polkit's own document type accepts the action file.
    valid = subprocess.run(["xmllint", "--noout", "--dtdvalid", "/usr/share/polkit-1/policyconfig-1.dtd",
                            POLKIT_ACTION], capture_output=True, text=True)
    assert valid.returncode == 0, valid.stderr
    conffiles = subprocess.run(["dpkg-query", "-W", "-f=${Conffiles}", PACKAGE], capture_output=True,
                               text=True).stdout
    assert AUTOSTART_ENTRY in conffiles


def test_the_installed_shell_keeps_everything_in_the_managed_layout(installed, desktop, tmp_path):
    """Started from the menu entry's Exec line, with Accessibility off so the
    trust step runs; the stand-in for pkexec checks that the request picks the
    package's own polkit action."""
    desktop.set_a11y_enabled(False)
    data_home = tmp_path / "xdg-data"
    state_home = tmp_path / "xdg-state"
    trust = TrustRecord(str(tmp_path))
    env = {"XDG_DATA_HOME": str(data_home), "XDG_STATE_HOME": str(state_home),
           "TOCKWISE_BACKEND_PORT": "0", **trust.env()}
    stderr_path = tmp_path / "stderr.txt"
    with open(stderr_path, "wb") as stderr:
        shell = desktop.spawn(exec_argv(desktop_entry(DESKTOP_ENTRY)), env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=stderr, cwd="/")
    try:
        state = data_home / "TockWise" / "Capture" / "runtime" / "state"
        window_url = wait_until(lambda: (state / "window_url.txt").exists()
                                and (state / "window_url.txt").read_text().strip(), timeout=60,
                                what="the backend's window address in the managed layout")
        assert window_url.startswith("http://127.0.0.1:")

        # The window is the one the menu entry names through StartupWMClass,
        # and the shell's own capture identifies it through the installed entry.
        window = wait_until(lambda: [w for w in desktop.xdotool("search", "--onlyvisible", "--pid",
                                                                 str(shell.pid), "--name", "^Tockwise Capture$")
                                     .split()], timeout=30, what="the shell's window")[0]
        wm_class = desktop.run(["xprop", "-id", window, "WM_CLASS"], capture_output=True, text=True).stdout
        assert f'"{desktop_entry(DESKTOP_ENTRY)["StartupWMClass"]}"' in wm_class.split("=", 1)[1]
        desktop.xdotool("windowactivate", "--sync", window)

        def own_window_snapshot():
            try:
                snapshot = json.loads((state / "frontmost.json").read_text())
            except (OSError, ValueError):
                return None
            return snapshot.get("bundle_id") == "com.tockwise.capture" and snapshot
        snapshot = wait_until(own_window_snapshot, timeout=20, what="a snapshot of the shell's own window")
        assert snapshot["app"] == "Tockwise Capture"

        # The trust step went through the package's polkit action.
        calls = trust.calls()
        assert [c["argv"] for c in calls] == [[TOOL, "add-trusted-cert", CERTIFICATE]]
        action = calls[0]["action"]
        assert action and action["file"] == POLKIT_ACTION and action["id"] == TRUST_ACTION_ID
        assert action["annotations"]["org.freedesktop.policykit.exec.argv1"] == "add-trusted-cert"
        assert action["message"].startswith("Tockwise Capture")
        assert action["defaults"]["allow_active"] == "auth_admin"
        assert (state / "certificate-trust-attempted.txt").read_text() == "attempted"
        assert len(os.listdir(TRUST_STORE)) == 1
        listing = subprocess.run([TOOL, "find-identity", "-v", "-p", "codesigning"], capture_output=True,
                                 text=True, env={"PATH": os.environ["PATH"]}).stdout
        assert '"TockWise Time Tracker"' in listing
        # The shell from /opt with the watcher it forks for its backend, and
        # the backend copy from the user's data.
        from_bundle = installed_processes()
        assert shell.pid in from_bundle and len(from_bundle) == 2, from_bundle
        assert len(installed_processes(data_home)) == 3, installed_processes(data_home)
        assert shell.poll() is None, "the shell ended early"
    finally:
        if shell.poll() is None:
            shell.send_signal(signal.SIGTERM)
    shell.wait(timeout=20)
    # The backend goes with the shell.
    wait_until(lambda: not installed_processes(data_home), timeout=10, what="the shell's programs to end")
    assert LOG_LINE in stderr_path.read_text(errors="replace")

    # Every file the shell and its backend wrote is in the managed layout.
    written = data_files(data_home)
    assert {"TockWise/Capture/runtime/state/frontmost.json",
            "TockWise/Capture/runtime/state/permission-attempts.json",
            "TockWise/Capture/runtime/state/certificate-trust-attempted.txt",
            "TockWise/Capture/runtime/state/backend_url.txt"} <= written
    outside = {p for p in written if not p.startswith(("TockWise/Capture/", "TockWise/BackendCache/"))}
    assert not outside
    assert any(p.endswith("/tockwise-backend/tockwise-backend") for p in written
               if p.startswith("TockWise/BackendCache/"))
    # Nothing in the installed bundle changed.
    verify = subprocess.run(["dpkg", "--verify", PACKAGE], capture_output=True, text=True)
    assert verify.returncode == 0 and not verify.stdout.strip(), verify.stdout


class UserManager:
    """A systemd user manager in a private mount namespace: it only runs where
    /run/systemd/system exists, which this container does not have, so that
    folder is made on a tmpfs that only the namespace sees."""

    def __init__(self, desktop, root):
        self.runtime = os.path.join(root, "user-runtime")
        self.config = os.path.join(root, "user-config")
        self.data = os.path.join(root, "user-data")
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.config)
        os.makedirs(self.data)
        self.env = {**os.environ, **desktop.env, "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": self.config,
                    "XDG_DATA_HOME": self.data}
        script = ("mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system && "
                  "exec /usr/lib/systemd/systemd --user")
        self.log = open(os.path.join(root, "user-manager.log"), "wb")
        self.proc = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script],
                                     env=self.env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                                     start_new_session=True)
        wait_until(lambda: self.systemctl("is-system-running").stdout.strip() in ("running", "degraded"),
                   timeout=30, what="the user manager")

    def systemctl(self, *args):
        return subprocess.run(["nsenter", "-t", str(self.proc.pid), "-m", "--", "systemctl", "--user", *args],
                              env=self.env, capture_output=True, text=True, timeout=30)

    def show(self, unit, prop):
        return self.systemctl("show", "-P", prop, unit).stdout.strip()

    def stop(self):
        if self.proc.poll() is None:
            self.systemctl("exit")
            try:
                self.proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


@pytest.fixture
def user_manager(installed, desktop, tmp_path):
    manager = UserManager(desktop, str(tmp_path))
    try:
        yield manager
        assert manager.proc.poll() is None, "the user manager ended during the test"
    finally:
        manager.stop()
    assert manager.proc.returncode == 0, "the user manager did not exit cleanly"
    assert not installed_processes(), "a helper outlived its user manager"


def cmdline(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [a.decode() for a in f.read().split(b"\0") if a]


def test_the_user_unit_runs_helper_only_mode_and_restarts_it(user_manager):
    verify = subprocess.run(["systemd-analyze", "--user", "verify", USER_UNIT_FILE], capture_output=True,
                            text=True, env=user_manager.env)
    assert verify.returncode == 0 and USER_UNIT not in verify.stderr, verify.stderr

    enable = user_manager.systemctl("enable", USER_UNIT)
    assert enable.returncode == 0, enable.stderr
    assert os.path.islink(os.path.join(user_manager.config, "systemd", "user", "graphical-session.target.wants",
                                       USER_UNIT))
    start = user_manager.systemctl("start", USER_UNIT)
    assert start.returncode == 0, start.stderr
    first = int(wait_until(lambda: user_manager.show(USER_UNIT, "MainPID") not in ("", "0")
                           and user_manager.show(USER_UNIT, "MainPID"), timeout=15, what="the helper"))
    assert cmdline(first) == [SHELL, "--helper-only"]
    frontmost = os.path.join(user_manager.data, "TockWise", "Capture", "runtime", "state", "frontmost.json")

    def helper_snapshot(pid):
        try:
            with open(frontmost) as f:
                return json.load(f).get("helper_pid") == pid
        except (OSError, ValueError):
            return False
    wait_until(lambda: helper_snapshot(first), timeout=20, what="the helper's snapshot in the managed layout")

    # A crash brings it back; a stop does not.
    os.kill(first, signal.SIGKILL)
    second = int(wait_until(lambda: user_manager.show(USER_UNIT, "MainPID") not in ("", "0", str(first))
                            and user_manager.show(USER_UNIT, "MainPID"), timeout=20, what="the restart"))
    assert cmdline(second) == [SHELL, "--helper-only"]
    wait_until(lambda: helper_snapshot(second), timeout=20, what="the restarted helper's snapshot")
    assert user_manager.systemctl("stop", USER_UNIT).returncode == 0
    assert user_manager.show(USER_UNIT, "ActiveState") == "inactive"
    assert not os.path.exists(f"/proc/{second}")


def test_the_user_can_switch_the_login_start_off(user_manager):
    """systemd's XDG autostart generator is what starts the entry at login on
    systemd sessions; a user's own copy with Hidden=true switches it off."""
    unit = "app-com.tockwise.capture@autostart.service"
    assert user_manager.show(unit, "LoadState") == "loaded"
    assert SHELL in user_manager.show(unit, "ExecStart")
    own = os.path.join(user_manager.config, "autostart")
    os.makedirs(own)
    with open(os.path.join(own, "com.tockwise.capture.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Tockwise Capture\nExec=" + SHELL + "\nHidden=true\n")
    assert user_manager.systemctl("daemon-reload").returncode == 0
    assert user_manager.show(unit, "LoadState") == "not-found"


def test_removing_keeps_the_users_data_and_purging_removes_the_trust_store(installed, tmp_path):
    data_home = tmp_path / "xdg-data"
    user_file = data_home / "TockWise" / "Capture" / "runtime" / "state" / "frontmost.json"
    user_file.parent.mkdir(parents=True)
    user_file.write_text("{}")
    # The trust step's privileged command, as the shell sends it.
    trust = TrustRecord(str(tmp_path))
    subprocess.run([STAND_IN, TOOL, "add-trusted-cert", CERTIFICATE], env={**os.environ, **trust.env()}, check=True)
    assert os.listdir(TRUST_STORE)
    owned = [p for p in installed["files"] if os.path.isfile(p)]
    assert SHELL in owned and AUTOSTART_ENTRY in owned

    apt("remove", PACKAGE)
    assert package_status() == "rc"
    # The autostart entry is a conffile and stays until purge; without the
    # shell its TryExec keeps it from starting anything.
    assert [p for p in owned if os.path.exists(p)] == [AUTOSTART_ENTRY]
    assert not os.path.exists("/opt/tockwise-capture")
    assert os.listdir(TRUST_STORE)
    assert user_file.read_text() == "{}"

    apt("purge", PACKAGE)
    assert package_status() in ("", "un")
    assert [p for p in owned if os.path.exists(p)] == []
    assert not os.path.exists(TRUST_STORE_ROOT)
    assert not os.path.exists("/usr/share/doc/tockwise-capture")
    assert user_file.read_text() == "{}"
