"""The rung a connection took, read from a connector's log: each connector logs one line of a
fixed form when its connection opens, "Rung taken: NAME" (YB_RUNG_LOG in net/yb_nat_type.h,
where the names are given)."""

import os
import re

_HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "net",
                       "yb_nat_type.h")


def _names():
    with open(_HEADER) as f:
        text = f.read()
    names = dict(re.findall(r'case yb_rung::(\w+): return "([^"]+)";', text))
    line = re.search(r'#define YB_RUNG_LOG "([^"%]+)%s"', text).group(1)
    return names, line


# The rungs' names by their code name (private_address, simultaneous, active, wait,
# mapped_wait, relay, none), and the fixed start of the line.
RUNGS, _START = _names()
_LINE = re.compile(re.escape(_START) + r"([^\n]+)")


def rungs_taken(text):
    """The names of the rungs taken in a connector's log text, in order."""
    return [m.strip() for m in _LINE.findall(text)]


def rung_taken(text):
    """The rung of the last connection opened in a connector's log text; "none" when none
    opened."""
    found = rungs_taken(text)
    return found[-1] if found else RUNGS["none"]


def pair_rung(initiator_log, server_log):
    """How the two ends of one connection met: a wait behind a gateway's mapping when either
    end took one (its partner opened toward it), else the initiator's rung."""
    ends = (rung_taken(initiator_log), rung_taken(server_log))
    mapped = RUNGS["mapped_wait"]
    return mapped if mapped in ends else ends[0]
