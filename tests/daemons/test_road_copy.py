"""The blocks of a backup copied from one storage node to another on the road, the
source node's vaultwright in initiator mode, then restored from the destination: see
roadscene.copy_scene."""

import sys

from roadscene import copy_scene, verdict  # noqa: E402

sc = copy_scene("copy")
sc.stop_all()
sc.stop()
sys.exit(verdict())
