"""Canonical paths (`_norm`), the configuration file's location and the containment rule.

The oracle for `_norm` is a plain rendering of its rules (reference_norm), the same on every
interpreter; it is itself checked against the host's os.path.realpath wherever the host follows
those rules (every path on CPython before 3.13, which changed how link loops end). The same
paths, hand-picked and generated, go through both over a tree of real directories, files and
symbolic links.
"""

import contextlib
import os
import pathlib
import sys

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import access
import reference_norm

# Entries of the tree below, relative to its base: directories end in "/", links are
# (name, target) pairs, everything else is a plain file.
TREE = [
    "d/",
    "d/sub/",
    "d/file",
    "f",
    "Upper/",
    "é/",
    ("abs_d", "{base}/d"),
    ("rel_d", "d"),
    ("up", ".."),
    ("d/back", "../rel_d"),
    ("d/sub/deeper", "../../chain1/sub"),
    ("chain1", "chain2"),
    ("chain2", "./d/"),
    ("loop1", "loop2"),
    ("loop2", "loop1"),
    ("self", "self"),
    ("loop_up", "loop_up/.."),
    ("dangling", "missing/x"),
    ("to_root", "/"),
    ("to_file", "f"),
    ("slashy", "d//sub/"),
    ("via_loop", "loop1/d"),
]

COMPONENTS = [
    "d", "sub", "file", "f", "Upper", "upper", "é", "abs_d", "rel_d", "up", "back", "deeper", "chain1",
    "loop1", "self", "loop_up", "dangling", "missing", "to_root", "to_file", "slashy", "via_loop",
    ".", "..", "", "\udcff",
]  # fmt: skip


def build_tree(base):
    for entry in TREE:
        if isinstance(entry, tuple):
            name, target = entry
            os.symlink(target.format(base=base), os.path.join(base, name))
        elif entry.endswith("/"):
            os.makedirs(os.path.join(base, entry))
        else:
            pathlib.Path(base, entry).write_text("x")
    # A name that is not UTF-8: the host shows it as the surrogate U+DCFF.
    os.mkdir(os.path.join(os.fsencode(base), b"\xff"))


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    base = os.path.realpath(tmp_path_factory.mktemp("tree"))
    build_tree(base)
    return base


@contextlib.contextmanager
def working_directory(path):
    previous = os.getcwd()
    os.chdir(path)
    try:
        yield
    finally:
        os.chdir(previous)


# Paths whose walk meets a link loop: CPython 3.13 goes on resolving after the loop.
LOOPING = ("loop", "self", "via_loop")
HOST_FOLLOWS_THE_RULES = sys.version_info < (3, 13)


def expected_norm(p):
    """The rules' canonical form, checked against the host's own wherever the host follows them:
    its real path, else its lexical absolute form with the separators collapsed."""
    expected = reference_norm.norm(p)
    if HOST_FOLLOWS_THE_RULES:
        try:
            host = os.path.realpath(p)
        except ValueError:
            host = os.path.abspath(p)
            host = host[1:] if host.startswith("//") else host
        assert expected == host
    return expected


TREE_CASES = [
    "d", "d/", "d//sub///", "./d/./sub/.", "d/sub/../file", "d/file/", "d/file/..", "d/file/x",
    "abs_d/sub", "rel_d/sub/..", "up", "up/up", "d/back", "d/back/sub", "d/sub/deeper", "chain1/sub",
    "missing", "missing/a/../b", "d/missing/../sub", "../..", "../../../..",
    # loops come back unresolved from the looping link on, with the rest as written
    "loop1", "loop1/x/../y", "self/a", "loop_up", "loop_up/x", "via_loop", "via_loop/../d",
    "loop1//etc", "loop1///x/../y",
    "dangling", "dangling/more", "to_root", "to_root/..", "to_file", "to_file/", "slashy", "slashy/..",
    "Upper", "upper", "é", "\udcff", "\udcff/..", "",
]  # fmt: skip


@pytest.mark.parametrize("relative", TREE_CASES)
def test_the_rendering_of_the_rules_agrees_with_the_host(tree, relative):
    if not HOST_FOLLOWS_THE_RULES and any(word in relative for word in LOOPING):
        pytest.skip("this interpreter's realpath ends link loops differently")
    path = tree + "/" + relative
    assert reference_norm.norm(path) == os.path.realpath(path)


@pytest.mark.parametrize("relative", TREE_CASES)
def test_norm_follows_the_rules_on_absolute_paths(tree, relative):
    path = tree + "/" + relative
    assert access._norm(path) == reference_norm.norm(path)


@pytest.mark.parametrize("relative", TREE_CASES)
def test_norm_resolves_relative_paths_against_the_working_directory(tree, relative):
    with working_directory(os.path.join(tree, "d", "sub")):
        assert access._norm(relative) == reference_norm.norm(relative)


@settings(max_examples=400, deadline=None)
@given(
    start=st.sampled_from(["abs", "rel", "root"]),
    parts=st.lists(st.sampled_from(COMPONENTS), max_size=8),
)
def test_norm_follows_the_rules_on_generated_paths(tree, start, parts):
    path = "/".join(parts)
    if start == "abs":
        path = tree + "/" + path
    elif start == "root":
        path = "/" + path
    with working_directory(tree):
        assert access._norm(path) == expected_norm(path)


@settings(max_examples=300, deadline=None)
@given(st.text(st.sampled_from("ab/.\x00\ud800\udcff\u00e9"), max_size=12))
def test_norm_follows_the_rules_on_odd_characters(tree, text):
    with working_directory(tree):
        assert access._norm(text) == expected_norm(text)
        assert access._norm(tree + "/" + text) == expected_norm(tree + "/" + text)


@pytest.mark.parametrize(
    "path, expected",
    [
        # the lexical fallback: nothing is resolved past the character the system cannot take
        ("{base}/abs_d/x\0y", "{base}/abs_d/x\0y"),
        ("{base}/d/../x\0/./y//", "{base}/x\0/y"),
        ("//{base}/rel_d/\0/..", "{base}/rel_d"),
        ("rel\0", "{base}/rel\0"),
        ("{base}/abs_d/\ud800", "{base}/abs_d/\ud800"),
        # a loop ends the walk before the NUL is ever looked up
        ("{base}/loop1/\0", "{base}/loop1/\0"),
    ],
)
def test_norm_falls_back_to_the_lexical_form(tree, path, expected):
    with working_directory(tree):
        assert access._norm(path.format(base=tree)) == expected.format(base=tree)


def test_norm_takes_bytes_and_path_objects(tree):
    assert access._norm(os.fsencode(tree) + b"/rel_d/\xff/..") == tree + "/d"
    assert access._norm(os.fsencode(tree) + b"/\xff") == tree + "/\udcff"
    assert access._norm(pathlib.Path(tree, "abs_d")) == tree + "/d"


@pytest.mark.parametrize("not_a_path", [None, 5, 1.5, ["/a"], object()])
def test_norm_of_a_non_path_raises_type_error(not_a_path):
    with pytest.raises(TypeError):
        access._norm(not_a_path)


@pytest.mark.parametrize(
    "data_dir, expected",
    [
        ("/data", "/data/vemora_access.json"),
        ("/data/", "/data/vemora_access.json"),
        ("/", "/vemora_access.json"),
        ("", "vemora_access.json"),
        ("rel/dir", "rel/dir/vemora_access.json"),
        ("/data//", "/data//vemora_access.json"),
        (b"/data", "/data/vemora_access.json"),
        (pathlib.PurePosixPath("/data"), "/data/vemora_access.json"),
    ],
)
def test_config_path_joins_the_file_name(data_dir, expected):
    assert access._config_path(data_dir) == expected
    assert access._config_path(data_dir=data_dir) == expected


@pytest.mark.parametrize("not_a_path", [None, 3])
def test_config_path_of_a_non_path_raises_type_error(not_a_path):
    with pytest.raises(TypeError):
        access._config_path(not_a_path)


@pytest.mark.parametrize(
    "path_nc, root_nc, inside",
    [
        ("/a", "/a", True),
        ("/a/b", "/a", True),
        ("/a/b/c", "/a", True),
        ("/ab", "/a", False),
        ("/home/alice/x", "/home/al", False),
        ("/a", "/a/b", False),
        ("/x", "/", True),
        ("/", "/", True),
        ("/a/b", "/a/", True),
        ("/a/b", "/a\\", True),
        ("/a", "/a/", False),
        ("/a\\b", "/a", False),
        ("/A/b", "/a", False),
        ("/data/secret/x", "/data/Secret", False),
    ],
)
def test_under(path_nc, root_nc, inside):
    assert access._under(path_nc, root_nc) is inside
    assert access._under(path_nc=path_nc, root_nc=root_nc) is inside
