"""The path gate and its derived queries: is_scannable, roots_to_scan, summary, sig."""

import os
import pathlib

import pytest

import access


@pytest.fixture
def base(tmp_path):
    """A data directory beside a small tree: proj/{src,secret}, home/{al,alice}, Data/Secret."""
    root = os.path.realpath(tmp_path)
    for d in ["data", "proj/src", "proj/secret", "home/al", "home/alice", "Data/Secret", "outside"]:
        os.makedirs(os.path.join(root, d))
    return root


def configure(base, mode="personal", allow=(), deny=()):
    data_dir = os.path.join(base, "data")
    access.save_access(data_dir, {"mode": mode, "allow": [f"{base}/{a}" for a in allow], "deny": [f"{base}/{d}" for d in deny]})
    return data_dir


GATE_CASES = [
    # mode, allow, deny, path -> answer
    ("personal", [], [], "anything/at/all", True),
    ("personal", ["proj"], [], "outside", True),
    ("personal", [], ["proj/secret"], "proj/secret", False),
    ("personal", [], ["proj/secret"], "proj/secret/deeper/file", False),
    ("personal", [], ["proj/secret"], "proj/src", True),
    ("personal", [], ["home/al"], "home/al/x", False),
    ("personal", [], ["home/al"], "home/alice/x", True),
    ("work", [], [], "proj", False),
    ("work", ["proj"], [], "proj", True),
    ("work", ["proj"], [], "proj/src/a.py", True),
    ("work", ["proj"], [], "outside", False),
    ("work", ["proj"], ["proj/secret"], "proj/src", True),
    ("work", ["proj"], ["proj/secret"], "proj/secret", False),
    ("work", ["proj"], ["proj/secret"], "proj/secret/x/y", False),
    ("work", ["proj/src"], ["proj"], "proj/src/a.py", False),
    ("work", ["proj/src"], ["proj"], "proj", False),
    ("work", ["home/al"], [], "home/alice", False),
]


@pytest.mark.parametrize("mode, allow, deny, relative, expected", GATE_CASES)
def test_gate(base, mode, allow, deny, relative, expected):
    data_dir = configure(base, mode, allow, deny)
    assert access.is_scannable(f"{base}/{relative}", data_dir) is expected
    assert access.is_scannable(path=f"{base}/{relative}", data_dir=data_dir) is expected


def test_without_a_configuration_everything_is_scannable(base):
    assert access.is_scannable("/etc/passwd", os.path.join(base, "no-such-dir"))
    assert access.is_scannable("relative/x", os.path.join(base, "data"))


def test_relative_paths_are_judged_by_their_absolute_form(base, monkeypatch):
    data_dir = configure(base, "work", allow=["proj/src"])
    monkeypatch.chdir(os.path.join(base, "proj"))
    assert access.is_scannable("src/a.py", data_dir)
    assert not access.is_scannable("secret", data_dir)
    assert access.is_scannable(b"src", data_dir)
    assert access.is_scannable(pathlib.Path("src"), data_dir)


# ---- security properties

@pytest.mark.parametrize("mode", ["personal", "work"])
def test_link_into_a_denied_root_is_off_limits_in_both_modes(base, mode):
    os.symlink(f"{base}/proj/secret", f"{base}/proj/src/shortcut")
    data_dir = configure(base, mode, allow=["proj"], deny=["proj/secret"])
    assert not access.is_scannable(f"{base}/proj/src/shortcut", data_dir)
    assert not access.is_scannable(f"{base}/proj/src/shortcut/file", data_dir)


def test_link_inside_an_allowed_root_pointing_outside_is_off_limits_in_work_mode(base):
    os.symlink("../../outside", f"{base}/proj/src/escape")
    data_dir = configure(base, "work", allow=["proj"])
    assert not access.is_scannable(f"{base}/proj/src/escape", data_dir)
    assert not access.is_scannable(f"{base}/proj/src/escape/file", data_dir)


def test_a_root_does_not_cover_a_sibling_sharing_its_prefix(base):
    data_dir = configure(base, "personal", deny=["home/al"])
    assert not access.is_scannable(f"{base}/home/al", data_dir)
    assert access.is_scannable(f"{base}/home/alice", data_dir)
    assert access.is_scannable(f"{base}/home/al-x", data_dir)


@pytest.mark.parametrize("escape", ["proj/src/..", "proj/src/../../outside", "proj/src/../secret", "proj/src/x/../../secret"])
def test_dotdot_cannot_climb_out_of_an_allowed_root(base, escape):
    data_dir = configure(base, "work", allow=["proj/src"])
    assert not access.is_scannable(f"{base}/{escape}", data_dir)


def test_dotdot_through_a_link_climbs_from_the_link_target(base):
    os.symlink(f"{base}/outside", f"{base}/proj/src/out")
    data_dir = configure(base, "work", allow=["proj/src"])
    # the host's realpath takes ".." after the link's target, so this is outside/.. = base
    assert not access.is_scannable(f"{base}/proj/src/out/../src", data_dir)


def test_letter_case_is_significant(base):
    data_dir = configure(base, "personal", deny=["Data/Secret"])
    assert not access.is_scannable(f"{base}/Data/Secret/x", data_dir)
    assert access.is_scannable(f"{base}/Data/secret/x", data_dir)
    assert access.is_scannable(f"{base}/data/Secret/x", data_dir)


def test_the_data_directory_and_the_config_file_are_judged_like_any_path(base):
    data_dir = configure(base, "work", allow=["proj"])
    assert not access.is_scannable(data_dir, data_dir)
    assert not access.is_scannable(access._config_path(data_dir), data_dir)
    data_dir = configure(base, "personal", deny=["data"])
    assert not access.is_scannable(access._config_path(data_dir), data_dir)
    assert access.summary(data_dir)["deny"] == [data_dir]


@pytest.mark.parametrize("not_a_path", [None, True, 5, 2.0, ["/a"]])
def test_a_non_path_raises_type_error(base, not_a_path):
    data_dir = configure(base, "personal")
    with pytest.raises(TypeError):
        access.is_scannable(not_a_path, data_dir)
    with pytest.raises(TypeError):
        access.is_scannable("/a", not_a_path)
    with pytest.raises(TypeError):
        access.roots_to_scan(["/a", not_a_path], data_dir)
    for query in (access.summary, access.sig, access.load_access):
        with pytest.raises(TypeError):
            query(not_a_path)


# The configuration is loaded before the path is looked at: an impossible data directory is
# reported whatever the path, and a bad path leaves the configuration read and cached.
ORDER_CASES = [
    # path, data directory suffix -> error
    (True, "", TypeError),
    (7, "", TypeError),
    (["/a"], "", TypeError),
    (True, "\0", ValueError),
    (None, "\0", ValueError),
    (["/a"], "/\0x", ValueError),
    ("/etc", "\0", ValueError),
    (True, "\udc00\ud800", UnicodeEncodeError),
]


@pytest.mark.parametrize("path, suffix, error", ORDER_CASES)
def test_the_configuration_is_loaded_before_the_path_is_converted(base, path, suffix, error):
    data_dir = configure(base, "personal", deny=["proj"])
    for query in (access.is_scannable, lambda p, d: access.roots_to_scan([p], d)):
        access._CACHE["cfg"] = None
        with pytest.raises(error):
            query(path, data_dir + suffix)
    if not suffix:
        assert access._CACHE["cfg"] == {"mode": "personal", "allow": [], "deny": [f"{base}/proj"]}
        assert access._CACHE["path"] == access._config_path(data_dir)


@pytest.mark.parametrize("path", ["\0", "/\0", "proj/\0/..", "/proj\0/secret", "\0\ud800", "/\udcff\0"])
def test_nul_characters_never_crash(base, path):
    data_dir = configure(base, "personal", deny=["proj"])
    assert access.is_scannable(path, data_dir) in (True, False)
    assert access.is_scannable(f"{base}/proj/{path}", data_dir) is False
    with pytest.raises(ValueError):
        access.is_scannable("/x", data_dir + path)


# ---- roots_to_scan

def test_work_mode_scans_the_allowed_roots_outside_denied_ones(base):
    data_dir = configure(base, "work", allow=["proj/src", "proj/secret/a", "home"], deny=["proj/secret"])
    expected = [f"{base}/home", f"{base}/proj/src"]
    assert access.roots_to_scan(["/", "/usr"], data_dir) == expected
    assert access.roots_to_scan([], data_dir) == expected


def test_work_mode_never_reads_the_default_roots(base):
    data_dir = configure(base, "work", allow=["proj"])

    class Exploding:
        def __iter__(self):
            raise AssertionError("read")

    assert access.roots_to_scan(Exploding(), data_dir) == [f"{base}/proj"]
    assert access.roots_to_scan(None, data_dir) == [f"{base}/proj"]


def test_work_mode_with_nothing_allowed_scans_nothing(base):
    assert access.roots_to_scan(["/", base], configure(base, "work")) == []


def test_personal_mode_keeps_default_roots_as_given(base):
    data_dir = configure(base, "personal", deny=["proj/secret", "outside"])
    given = [f"{base}/proj/src/../src/", "/", f"{base}/proj", f"{base}/outside/x", f"{base}/proj", f"{base}/proj/secret"]
    result = access.roots_to_scan(iter(given), data_dir)
    assert result == [given[0], "/", f"{base}/proj", f"{base}/proj"]
    assert result[0] is given[0]


def test_roots_to_scan_takes_keywords_and_any_iterable(base):
    data_dir = configure(base, "personal", deny=["outside"])
    roots = (r for r in [f"{base}/proj", f"{base}/outside"])
    assert access.roots_to_scan(default_roots=roots, data_dir=data_dir) == [f"{base}/proj"]


# ---- summary

@pytest.mark.parametrize(
    "mode, deny, protected",
    [("personal", [], False), ("personal", ["proj"], True), ("work", [], True), ("work", ["proj"], True)],
)
def test_summary(base, mode, deny, protected):
    data_dir = configure(base, mode, allow=["home"], deny=deny)
    out = access.summary(data_dir)
    assert out == {"mode": mode, "allow": [f"{base}/home"], "deny": [f"{base}/{d}" for d in deny], "protected": protected}
    assert list(out) == ["mode", "allow", "deny", "protected"]
    cfg = access.load_access(data_dir)
    assert out["allow"] is cfg["allow"] and out["deny"] is cfg["deny"]


def test_summary_without_a_file(base):
    assert access.summary(os.path.join(base, "nothing")) == {"mode": "personal", "allow": [], "deny": [], "protected": False}


# ---- sig

@pytest.mark.parametrize(
    "mtime_ns",
    [0, 1_700_000_000_000_000_000, 1_700_000_000_250_000_000, 1_712_345_678_123_456_789, 5_000_000, -1_500_000_000],
)
def test_sig_is_the_modification_time_as_the_host_prints_it(base, mtime_ns):
    path = access._config_path(configure(base))
    os.utime(path, ns=(mtime_ns, mtime_ns))
    assert access.sig(os.path.dirname(path)) == repr(os.stat(path).st_mtime)


@pytest.mark.parametrize(
    "mtime_ns, text", [(0, "0.0"), (1_700_000_000_000_000_000, "1700000000.0"), (1_700_000_000_250_000_000, "1700000000.25")]
)
def test_sig_text(base, mtime_ns, text):
    data_dir = configure(base)
    os.utime(access._config_path(data_dir), ns=(mtime_ns, mtime_ns))
    assert access.sig(data_dir=data_dir) == text


def test_sig_without_a_file_is_zero(base):
    assert access.sig(os.path.join(base, "data")) == "0"
    assert access.sig(os.path.join(base, "missing", "dir")) == "0"
