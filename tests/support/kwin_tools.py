"""The private KWin desktop the KWin tests share, one per test file."""

import signal

import pytest

from kwin_session import KWinSession


@pytest.fixture(scope="module")
def kwin():
    session = KWinSession().start()
    try:
        yield session
    finally:
        session.stop()
    # KWin ends on SIGTERM with the signal number as its status.
    assert session.kwin.returncode in (0, signal.SIGTERM, -signal.SIGTERM), "KWin ended the way it was asked to"
