import sys

from tavrik_config.cli import main

sys.exit(main())
