"""vmtestbed: local stand-ins for the service's servers, on 127.0.0.1.

Every stand-in is one module under services/ and one entry in registry.py.
Run it with `python3 -m vmtestbed --state-dir DIR` (or build/bin/vmtestbed).
"""
