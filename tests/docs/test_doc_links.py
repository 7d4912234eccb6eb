"""The links between README.md and the pages of docs/ lead somewhere: each relative link
names a file of the tree, and each #anchor a heading of that page (as GitHub makes the
anchor from the heading's words)."""
import pathlib
import re
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOCS = [ROOT / "README.md", *sorted((ROOT / "docs").glob("**/*.md"))]
LINK = re.compile(r"\]\(([^)\s]+)\)")


def without_blocks(text):
    return re.sub(r"^[ \t]*```.*?^[ \t]*```", "", text, flags=re.M | re.S)


def without_code(text):
    return re.sub(r"`[^`\n]*`", "", without_blocks(text))


def anchors(page):
    """The anchors of the page's headings: lower case, punctuation dropped, spaces as '-'."""
    headings = re.findall(r"^#+ (.+)$", without_blocks(page.read_text()), re.M)
    return {re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-") for heading in headings}


class DocLinks(unittest.TestCase):
    def test_every_relative_link_names_a_file_and_a_heading_that_are_there(self):
        for doc in DOCS:
            for target in LINK.findall(without_code(doc.read_text())):
                if re.match(r"[a-z]+:", target):
                    continue  # a web address or mail
                path, _, anchor = target.partition("#")
                page = (doc.parent / path).resolve() if path else doc
                with self.subTest(doc=str(doc.relative_to(ROOT)), link=target):
                    self.assertTrue(page.exists(), f"{target}: no such file")
                    if anchor:
                        self.assertIn(anchor, anchors(page), f"{target}: no such heading")


if __name__ == "__main__":
    unittest.main()
