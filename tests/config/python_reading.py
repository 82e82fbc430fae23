"""What CPython makes of config.py files: for each file, the value each top-level name holds
after the last statement that assigns it, as ast.literal_eval gives it.

Usage: python_reading.py FOLDER COUNT -- reads FOLDER/0.py .. FOLDER/COUNT-1.py, prints JSON.

A file Python cannot parse as a whole is parsed without the lines it complains about, one after
another: a name whose last assignment stood on such a line holds an error, as a name whose
value is no literal does. Strings are given as lists of code points (lone surrogates included).
"""
import ast
import json
import re
import sys

ASSIGNED_ON_BROKEN_LINE = re.compile(
    r'(?:^|;)[ \t\f]*([A-Za-z_][A-Za-z0-9_]*)[ \t\f]*(?:\*\*|//|>>|<<|[-+*/%@&|^])?=(?!=)')
LINES = re.compile(r'[^\r\n]*(?:\r\n|\r|\n)|[^\r\n]+$')


def encoded(value):
    if isinstance(value, bool):
        return {'bool': value}
    if isinstance(value, str):
        return {'str': [ord(c) for c in value]}
    if isinstance(value, list) and all(isinstance(v, str) for v in value):
        return {'list': [[ord(c) for c in v] for v in value]}
    return {'other': repr(value)}


def literal(node):
    try:
        return encoded(ast.literal_eval(node))
    except Exception:  # what literal_eval refuses, Python would have to run
        return {'error': 'not a literal'}


def stored_names(node):
    names = set()
    for n in ast.walk(node):
        if isinstance(n, ast.Name) and isinstance(n.ctx, (ast.Store, ast.Del)):
            names.add(n.id)
        elif isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            names.add(n.name)
        elif isinstance(n, ast.alias):
            names.add((n.asname or n.name).split('.')[0])
        elif isinstance(n, ast.ExceptHandler) and n.name:
            names.add(n.name)
        elif isinstance(n, (ast.Global, ast.Nonlocal)):
            names.update(n.names)
        elif isinstance(n, (ast.MatchAs, ast.MatchStar)) and n.name:
            names.add(n.name)
        elif isinstance(n, ast.MatchMapping) and n.rest:
            names.add(n.rest)
    return names


def continued(line):
    # A backslash ending a comment continues nothing (a "#" in a string is taken for one here).
    return line.endswith('\\\n') and '#' not in line


def parse_without_broken_lines(text):
    # Python reads CR LF and a lone CR as LF; its line numbers count them right only so.
    lines = [line.rstrip('\r\n') + '\n' for line in LINES.findall(text)]
    removed = set()
    logical = {}  # the first line of each removed logical line: its text, continuations joined
    for _ in range(len(lines) + 1):
        source = ''.join('\n' if i in removed else line for i, line in enumerate(lines))
        try:
            return ast.parse(source), logical
        except SyntaxError as e:
            bad = (e.lineno or len(lines)) - 1
            if bad in removed or not 0 <= bad < len(lines):
                left = [i for i in range(len(lines)) if i not in removed and lines[i].strip()]
                if not left:
                    return ast.parse(''), logical
                bad = left[-1]
            removed.add(bad)
            # The lines continued into it with a backslash are the same logical line.
            while bad > 0 and bad - 1 not in removed and continued(lines[bad - 1]):
                bad -= 1
                removed.add(bad)
                logical[bad] = lines[bad][:-2] + logical.pop(bad + 1, lines[bad + 1])
            logical.setdefault(bad, lines[bad])
    return ast.parse(''), dict(enumerate(lines))


def reading(data):
    try:
        text = data.decode('utf-8-sig')
    except UnicodeDecodeError:
        return {}
    if '\0' in text:
        return {}
    tree, broken_lines = parse_without_broken_lines(text)
    events = [(s.lineno - 1, 0, s) for s in tree.body] + [(i, 1, None) for i in broken_lines]
    values = {}
    for line, broken, statement in sorted(events, key=lambda e: (e[0], e[1])):
        if broken:
            text = broken_lines[line].rstrip('\n')
            for m in ASSIGNED_ON_BROKEN_LINE.finditer(text):
                values[m.group(1)] = {'error': 'syntax', 'line': text}
        elif isinstance(statement, ast.Assign):
            value = literal(statement.value)
            for target in statement.targets:
                if isinstance(target, ast.Name):
                    values[target.id] = value
                else:
                    for name in stored_names(target):
                        values[name] = {'error': 'unpacked'}
        elif isinstance(statement, ast.AnnAssign) and isinstance(statement.target, ast.Name):
            if statement.value is not None:
                values[statement.target.id] = literal(statement.value)
        else:
            for name in stored_names(statement):
                values[name] = {'error': 'bound otherwise'}
    return values


def main():
    folder, count = sys.argv[1], int(sys.argv[2])
    results = []
    for i in range(count):
        with open(f'{folder}/{i}.py', 'rb') as f:
            results.append(reading(f.read()))
    json.dump(results, sys.stdout)


main()
