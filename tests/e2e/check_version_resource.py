"""Checks that a Windows program carries a version resource with the product name and the
given version: check_version_resource.py PROGRAM VERSION."""
import re
import sys


def string_value(data, key):
    """The value of a version resource string: UTF-16 key, its terminator, padding, value."""
    pattern = re.escape((key + "\0").encode("utf-16-le")) + rb"(?:\0\0)?((?:[^\0].|\0[^\0])*?)\0\0"
    found = re.search(pattern, data, re.S)
    return found.group(1).decode("utf-16-le") if found else None


def main():
    program, version = sys.argv[1], sys.argv[2]
    data = open(program, "rb").read()
    if "VS_VERSION_INFO".encode("utf-16-le") not in data:
        sys.exit(f"{program}: no version resource")
    for key, expected in (("ProductName", "Velkano"), ("ProductVersion", version), ("FileVersion", version)):
        value = string_value(data, key)
        if value != expected:
            sys.exit(f"{program}: {key} is {value!r}, not {expected!r}")
    print(f"{program}: Velkano {version}")


if __name__ == "__main__":
    main()
