#!/usr/bin/env python3
"""Lists the sources that cannot share a unity batch with the other files of
their target, as cmake/VmUnityClashes.cmake wants them:

    python3 cmake/vm_unity_clashes.py <build folder> > cmake/VmUnityClashes.cmake

It reads the targets and their sources from the build folder's
compile_commands.json (and its unity files) and, per target, the names each
file defines at file scope: in an anonymous namespace, static or const, and
its macros. Where two files of a target define one name, the file with the
most such names is listed, until no two files left clash. A reading of the
text, not a compiler's: a clash it misses shows as a "redefinition" error in
a unity batch; list that file by hand.
"""
import re,sys,glob,os,collections
BUILD=os.path.abspath(sys.argv[1])
BATCH=int(sys.argv[2]) if len(sys.argv)>2 else 8
ROOT=os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KW=set('if for while switch return sizeof decltype alignof static_assert operator template typename const constexpr static inline struct class enum union using namespace typedef auto void int char bool unsigned long short double float extern noexcept override final default delete new this true false nullptr'.split())
def strip(src):
    # drop comments and string/char literals
    # one pass, left to right, so that a quote inside a literal or a comment
    # does not start another
    tok=re.compile(r'//[^\n]*|/\*.*?\*/|R"(\w*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',re.S)
    def repl(m):
        t=m.group(0)
        if t.startswith('/'): return '\n'*t.count('\n')
        return "''" if t.startswith("'") else '""'
    return tok.sub(repl,src)
def names(path, every=False):
    src=strip(open(path,errors='replace').read())
    out=set()
    for m in re.finditer(r'^\s*#\s*define\s+(\w+)',src,re.M): out.add('#'+m.group(1))
    lines=src.split('\n')
    # remove preprocessor lines
    text='\n'.join(l for l in lines if not l.lstrip().startswith('#'))
    # find top-level anon namespaces and file-scope statics; walk with a stack
    i=0;n=len(text);depth=0;stack=[]  # stack of kinds: 'anon','ns','other'
    chunks=[]  # (kind_context, text at depth 'anon level')
    buf=[];cur_ctx=None
    tok=re.compile(r'namespace\s*\{|namespace\s+[\w:]+\s*\{|\{|\}|;')
    pos=0
    stmt_start=0
    anon_level=None
    decl_texts=[]
    for m in tok.finditer(text):
        t=m.group(0)
        ctx_all_ns = all(k in('anon','ns') for k in stack)
        in_anon = 'anon' in stack and ctx_all_ns
        file_scope = ctx_all_ns
        if t.startswith('namespace'):
            if file_scope:
                pass
            stack.append('anon' if re.match(r'namespace\s*\{',t) else 'ns')
            stmt_start=m.end()
        elif t=='{':
            if file_scope:
                decl_texts.append((in_anon, text[stmt_start:m.start()]))
            stack.append('other')
        elif t=='}':
            if stack: k=stack.pop()
            else: k=None
            if k in('anon','ns') or all(k2 in('anon','ns') for k2 in stack):
                stmt_start=m.end()
        elif t==';':
            if file_scope:
                decl_texts.append((in_anon, text[stmt_start:m.start()]))
                stmt_start=m.end()
    for in_anon,d in decl_texts:
        d=' '.join(d.split())
        if not d: continue
        is_static=re.match(r'(static|constexpr|const)\b',d) is not None
        if not (in_anon or is_static or every): 
            continue
        if d.startswith('using namespace'): continue
        mo=re.search(r'\boperator\s*([^\s(]+|\(\))\s*\(',d)
        if mo:
            if not d[:mo.start()].rstrip().endswith('::'):
                out.add('operator'+mo.group(1))
            continue
        if d.startswith(('namespace ','extern ','friend ')): continue
        if re.match(r'[A-Z][A-Z0-9_]*\s*\(',d): continue
        m=re.match(r'(?:template\s*<.*>\s*)?(class|struct|enum(?:\s+class)?|union)\s+(\w+)',d)
        if m: out.add(m.group(2)); continue
        m=re.match(r'using\s+(\w+)\s*=',d)
        if m: out.add(m.group(1)); continue
        m=re.match(r'typedef\s+.*?(\w+)\s*$',d)
        if m: out.add(m.group(1)); continue
        # function: name before first '(' at depth 0
        par=d.find('(')
        eq=d.find('=')
        if par>=0 and (eq<0 or par<eq):
            pre=d[:par].rstrip()
            m=re.search(r'(::\s*)?(~?\w+)$',pre)
            if m and not m.group(1) and m.group(2) not in KW and not re.fullmatch(r'[A-Z][A-Z0-9_]*',m.group(2)): out.add(m.group(2))
            continue
        pre=d[:eq] if eq>=0 else d
        pre=re.sub(r'\[.*?\]','',pre).rstrip()
        pre=re.sub(r'\{.*$','',pre).rstrip()
        m=re.search(r'(::\s*)?(\w+)$',pre)
        if m and not m.group(1) and m.group(2) not in KW: out.add(m.group(2))
    return out
targets=collections.defaultdict(list)
import json
for e in json.load(open(os.path.join(BUILD,'compile_commands.json'))):
    m=re.search(r'-o (\S+)',e['command'])
    if not m or '/CMakeFiles/' not in m.group(1): continue
    tgt=m.group(1).split('/CMakeFiles/')[1].split('/')[0]
    tgt=m.group(1).split('/CMakeFiles/')[0]+'/'+tgt
    f=e['file']
    if '/Unity/unity_' in f:
        for l in open(f):
            mm=re.match(r'#include "(.*)"',l)
            if mm: targets[tgt].append(mm.group(1))
    elif f.startswith(ROOT+'/') and not f.startswith(BUILD) and f.endswith('.cpp'):
        targets[tgt].append(f)
hdr_cache={}
def test_headers(f, seen):
    # The test-support headers (a header with "test" or "Test" in its name)
    # that f includes, and those they include in turn.
    for inc in re.findall(r'^\s*#\s*include\s+"([^"]*[Tt]est[^"/]*\.h)"',open(f,errors='replace').read(),re.M):
        for base in (os.path.dirname(f),os.path.join(ROOT,'src'),ROOT):
            h=os.path.normpath(os.path.join(base,inc))
            if os.path.isfile(h):
                if h not in seen:
                    seen.add(h)
                    test_headers(h, seen)
                break
    return seen
def tagged(f):
    # (origin, name): the file's own names, and those of the test-support
    # headers it includes, directly or not, which a using-directive may bring in.
    out={(f,x) for x in names(f)}
    for h in test_headers(f, set()):
        if h not in hdr_cache: hdr_cache[h]=names(h,every=True)
        out|={(h,x) for x in hdr_cache[h]}
    return out
excl=[]
groups={}  # target -> {file: colour}
for tgt,files in sorted(targets.items()):
    nm={f:tagged(f) for f in sorted(set(files))}
    full=dict(nm)
    while True:
        origins=collections.defaultdict(set); owner=collections.defaultdict(set)
        for f,s in nm.items():
            for o,x in s: origins[x].add(o); owner[x].add(f)
        clash={x:fs for x,fs in owner.items() if len(origins[x])>1 and len(fs)>1}
        if not clash: break
        cnt=collections.Counter(f for fs in clash.values() for f in fs)
        f=max(sorted(cnt), key=lambda k: cnt[k])
        excl.append((os.path.relpath(f,ROOT),sorted(x for x,fs in clash.items() if f in fs)))
        del nm[f]
    # Pack every file of such a target, in order, into the first batch that
    # has room and holds no file it clashes with.
    if len(nm)==len(full): continue
    def clashes(a,b):
        na={}
        for o,x in full[a]: na.setdefault(x,set()).add(o)
        return any(x in na and na[x]!={o} for o,x in full[b])
    batches=[]
    for f in sorted(full):
        for bt in batches:
            if len(bt)<BATCH and not any(clashes(f,g) for g in bt):
                bt.append(f); break
        else:
            batches.append([f])
    groups[tgt.rsplit('/',1)[1][:-4]]={f:i for i,bt in enumerate(batches) for f in bt}
print('''# The unity batches of the targets where two files define one file-scope name
# (in an anonymous namespace, static or const) and so cannot share a
# translation unit (cmake/VmBuildSpeed.cmake). VM_UNITY_GROUPS_<target> gives
# each file of such a target its batch (path under the project root=batch):
# the files in order, each in the first batch of at most 8 that has room and
# no file it clashes with. Other targets are cut in batches of VM_UNITY_BATCH
# as they come. Generated: do not edit; remake it after adding sources with
#   python3 cmake/vm_unity_clashes.py <build folder> > cmake/VmUnityClashes.cmake
# (any configured build folder). Clashes it cannot see go to VmUnityExclude.cmake.''')
for t in sorted(groups):
    print('set(VM_UNITY_GROUPS_%s' % t)
    for f,c in sorted(groups[t].items(), key=lambda kv:(kv[1],kv[0])): print('  %s=%d' % (os.path.relpath(f,ROOT),c))
    print(')')
nb=sum(len(set(g.values())) for g in groups.values()); nf=sum(len(g) for g in groups.values())
print('%d files clash; %d targets, %d files in %d batches' % (len(excl),len(groups),nf,nb),file=sys.stderr)
