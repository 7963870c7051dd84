# Sourced by the tests that run a check script many times: the Python
# interpreter is looked up once and handed to every run (KX_PYTHON, which
# the check scripts run), so that a launcher in front of it on the path (a
# version manager's shim, a shell script that starts a program of its own
# before Python) costs its start-up once, not once a run.
KX_PYTHON=${KX_PYTHON:-$(python3 -c 'import sys; print(sys.executable)')}
export KX_PYTHON
