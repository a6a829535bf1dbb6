"""A plain-Python rendering of the canonical path form, written from its rules and independent
of the running interpreter's os.path.realpath, whose treatment of symbolic-link loops changed in
CPython 3.13. The gate's rule must not change with the interpreter.

Rules: a relative path is taken against the working directory; components are walked one at a
time; empty and "." components are dropped, ".." takes back the component before it; a component
that is a symbolic link is replaced by its target, read against the link's folder, and each link
is resolved once per walk; components that do not exist stay as written. A link met again while
it is still being resolved is a loop: the walk stops there and returns what it resolved up to
and including that link, followed by the rest of the path exactly as written. The result is
absolute and normalised. When the path cannot be given to the system at all (a NUL, a lone
surrogate that stands for no byte), the lexical absolute form stands instead.
"""

import os
import posixpath
import stat

_LOOP = object()


def norm(path):
    path = os.fspath(path)
    if isinstance(path, bytes):
        path = os.fsdecode(path)
    try:
        resolved, _ = _walk("", path, {})
        return posixpath.abspath(resolved)
    except (ValueError, UnicodeEncodeError):
        out = posixpath.abspath(path)
        return out[1:] if out.startswith("//") else out


def _is_link(path):
    try:
        return stat.S_ISLNK(os.lstat(path).st_mode)
    except OSError:
        return False


def _walk(resolved, rest, links):
    """Walks `rest` on from `resolved`; returns (path, finished), finished False after a loop."""
    if rest.startswith("/"):
        resolved, rest = "/", rest[1:]
    while rest:
        name, _, rest = rest.partition("/")
        if name in ("", "."):
            continue
        if name == "..":
            if not resolved:
                resolved = ".."
            else:
                head, tail = posixpath.split(resolved)
                resolved = posixpath.join(head, "..", "..") if tail == ".." else head
            continue
        candidate = posixpath.join(resolved, name)
        if not _is_link(candidate):
            resolved = candidate
            continue
        known = links.get(candidate)
        if known is _LOOP:
            return posixpath.join(candidate, rest), False
        if known is not None:
            resolved = known
            continue
        links[candidate] = _LOOP
        resolved, finished = _walk(resolved, os.readlink(candidate), links)
        if not finished:
            return posixpath.join(resolved, rest), False
        links[candidate] = resolved
    return resolved, True
