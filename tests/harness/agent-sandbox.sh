#!/usr/bin/env bash
# Inside a private mount namespace: puts an empty tmpfs over /opt/TesmoraAgent, so
# that tests see a fresh agent directory tree and never touch the real one.
set -euo pipefail
if [ -d /opt/TesmoraAgent ]; then
    mount -t tmpfs -o mode=0755 pravello-agent /opt/TesmoraAgent
else
    # Creating the mount point would touch the real /opt: cover /opt itself instead.
    mount -t tmpfs -o mode=0755 pravello-opt /opt
    mkdir /opt/TesmoraAgent
fi
exec "$@"
