"""python3 -m korvandelite DIR: the figures of a run folder (as python3 -m korvandelite.figures)."""
import sys

from .figures import main

sys.exit(main())
