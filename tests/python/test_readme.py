"""The Python example of docs/scaling-out.md runs as written, on the bundled examples."""

import os
import re
import shutil


from conftest import EXAMPLES

README = os.path.join(os.path.dirname(EXAMPLES), "docs", "scaling-out.md")


def test_the_python_example(tmp_path, monkeypatch):
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Python: `import kerun2`"):]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    shutil.copytree(EXAMPLES, tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    names = {}
    exec(compile(code, README, "exec"), names)
    assert names["again"].predict(names["X"]).tolist() == names["model"].predict(names["X"]).tolist()
    assert (tmp_path / "plant.run" / "model.json").is_file()
