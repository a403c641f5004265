"""Puts the packages of an activated virtualenv, then those beside a
pip-installed libtavrik.so, ahead of the system's on sys.path.

libtavrik.so runs this file, compiled in as source, in a namespace of its own
and calls ``add_virtualenv_packages`` as it brings its interpreter up; the
plain package never imports it.
"""
import os
import site
import sys


def add_virtualenv_packages(own_packages: str) -> None:
    """`own_packages` is the site-packages that a pip-installed library lies
    in, or empty for any other build."""
    candidates = []
    venv = os.environ.get('VIRTUAL_ENV')
    if venv:
        version = 'python%d.%d' % sys.version_info[:2]
        candidates.append(os.path.join(venv, 'lib', version, 'site-packages'))
    if own_packages:
        candidates.append(os.path.normpath(own_packages))
    before = list(sys.path)
    for packages in candidates:
        if os.path.isdir(packages):
            site.addsitedir(packages)
    added = [p for p in sys.path if p not in before]
    sys.path[:] = before[:1] + added + before[1:]
