"""An unprivileged user for what refuses to run as root (sway), and a way to
start processes as it.

`ensure_test_user()` creates the user once, with a home, and answers the same
record ever after. `user_env(user, runtime_dir)` is the environment of a
login of that user (HOME, USER, XDG_RUNTIME_DIR), `spawn_as(user, argv, ...)`
starts a program as it in its own process group, `private_dir(user, ...)` is a
fresh folder the user owns (for a runtime dir, a bundle copy, data homes).
Tests run as root, so root can still read and signal everything started here.
"""

import grp
import os
import pwd
import shutil
import subprocess
import tempfile
from dataclasses import dataclass

TEST_USER = "tockwise-test"


@dataclass(frozen=True)
class TestUser:
    name: str
    uid: int
    gid: int
    home: str


def _lookup(name):
    try:
        entry = pwd.getpwnam(name)
    except KeyError:
        return None
    return TestUser(entry.pw_name, entry.pw_uid, entry.pw_gid, entry.pw_dir)


def ensure_test_user(name=TEST_USER):
    """The test user, created on first use (idempotent; needs root)."""
    user = _lookup(name)
    if user is None:
        # Two runs may race here: a user that appeared meanwhile is just as good.
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", "--user-group", name],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        user = _lookup(name)
        if user is None:
            raise RuntimeError(f"could not create the test user {name}")
    if not os.path.isdir(user.home):
        os.makedirs(user.home, mode=0o755)
        os.chown(user.home, user.uid, user.gid)
    return user


def chown_tree(path, user):
    os.chown(path, user.uid, user.gid)
    for folder, dirs, files in os.walk(path):
        for name in dirs + files:
            os.lchown(os.path.join(folder, name), user.uid, user.gid)


def private_dir(user, prefix="tockwise-", mode=0o700, parent=None):
    """A new folder owned by the user; the caller removes it (remove_dir)."""
    path = tempfile.mkdtemp(prefix=prefix, dir=parent)
    os.chmod(path, mode)
    os.chown(path, user.uid, user.gid)
    return path


def remove_dir(path):
    shutil.rmtree(path, ignore_errors=True)


def user_env(user, runtime_dir=None):
    env = {"HOME": user.home, "USER": user.name, "LOGNAME": user.name}
    if runtime_dir:
        env["XDG_RUNTIME_DIR"] = runtime_dir
    return env


def _groups(user):
    return [g.gr_gid for g in grp.getgrall() if user.name in g.gr_mem]


def spawn_as(user, argv, env, cwd=None, **kwargs):
    """Starts argv as the user with exactly `env`, in a new session."""
    return subprocess.Popen(argv, env=env, cwd=cwd or user.home, user=user.uid, group=user.gid,
                            extra_groups=_groups(user), start_new_session=True, **kwargs)


def run_as(user, argv, env, **kwargs):
    return subprocess.run(argv, env=env, cwd=user.home, user=user.uid, group=user.gid,
                          extra_groups=_groups(user), **kwargs)
