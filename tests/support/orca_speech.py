#!/usr/bin/python3
"""Orca, the desktop's screen reader, writing what it would speak to a log instead of a voice.

Usage: orca_speech.py LOG SETTINGS_FOLDER OUTPUT

Runs Orca on the accessibility bus of the session that the environment names, with its settings in
SETTINGS_FOLDER and no speech server, braille display or sound: every utterance goes to LOG as one
line, "HH:MM:SS.ffffff - SPEECH OUTPUT: '<text>'..." (Orca's own debug line), written as it is
spoken; what Orca prints itself goes to OUTPUT. Orca starts as /usr/bin/orca starts it, but without its look for other Orcas of the user
(the tests of other sessions may run theirs), and it ends with the process that started it.
"""
import ctypes
import os
import signal
import sys

PR_SET_PDEATHSIG = 1


def main():
    log, settings_folder, output = sys.argv[1], sys.argv[2], sys.argv[3]
    printed = os.open(output, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.dup2(printed, 1)
    os.dup2(printed, 2)
    os.close(printed)
    # Ends with the test that started it, however the test ends.
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() == 1:
        return 1

    from orca import debug
    debug.debugLevel = debug.LEVEL_INFO
    debug.eventDebugLevel = debug.LEVEL_OFF
    debug.debugFile = open(log, "w", buffering=1)

    from orca import orca
    manager = orca.getSettingsManager()
    manager.activate(settings_folder, {
        "speechFactoryModules": [],
        "speechServerFactory": None,
        "enableBraille": False,
        "enableBrailleMonitor": False,
        "enableSound": False,
    })
    sys.path.insert(0, manager.getPrefsDir())
    return orca.main()


if __name__ == "__main__":
    sys.exit(main())
