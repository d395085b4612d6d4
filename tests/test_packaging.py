"""What the built extension modules export."""
import glob
import os
import shutil
import subprocess

import pytest

import vusk_chunker


@pytest.mark.skipif(shutil.which("nm") is None, reason="needs nm")
@pytest.mark.parametrize("pattern", ["quarvel.*.so", "lindrow.*.so", "_quarvel_stages.*.so",
                                     "_lindrow_stages.*.so"])
def test_a_module_exports_only_its_init_function(pattern):
    (path,) = glob.glob(os.path.join(os.path.dirname(vusk_chunker.__file__), pattern))
    out = subprocess.run(["nm", "-D", "--defined-only", path], capture_output=True, text=True,
                         check=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if line.strip()]
    assert names == ["PyInit_" + os.path.basename(path).split(".")[0]]
