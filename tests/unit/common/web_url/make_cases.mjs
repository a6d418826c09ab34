#!/usr/bin/env node
// Writes cases.json: what Node's own URL makes of each input below, the table that
// web_url_test.cpp holds our parser to. Run after changing the inputs:
//   node tests/unit/common/web_url/make_cases.mjs > tests/unit/common/web_url/cases.json
// Hosts stay ASCII: our parser refuses the others (no IDNA tables), and tests that apart.

const inputs = [
  // schemes, case and default ports
  'http://example.com', 'HTTP://EXAMPLE.COM/', 'https://Example.COM:443/a', 'http://a:80/', 'http://a:8080/',
  'ws://a:80/x', 'wss://a:443', 'wss://a:444', 'ftp://a:21/f', 'ftp://a:22/f', 'https://a:0/', 'https://a:65535/',
  'https://a:65536/', 'https://a:00080/', 'http://a:/', 'http://a:8x/', 'http://a: 80/',
  'h2x+.-y://a/', '1http://a/', 'http:', 'http:/', 'http://', 'https:///a', 'http:example.com/x', 'http:\\\\a\\b',
  'http:/\\/a/b', '  http://a/  ', '\t\nhttp://a\n.com/\r', 'http://a/\u0001', '', 'example.com', '//a/b', '/api/x',
  // credentials
  'http://user:pass@a/', 'http://user@a/', 'http://:pass@a/', 'http://@a/', 'http://u@@a/', 'http://a@b@c/',
  'http://u:p:q@a/', 'http://u^`{}@a/', 'http://us%65r@a/', 'http://user:@a/', 'https://u@/',
  // hosts
  'http://EX%41MPLE.com/', 'http://a.b./', 'http://a..b/', 'http://%zz/', 'http://a%2fb/', 'http://a b/',
  'http://a<b/', 'http://a^b/', 'http://a|b/', 'http://a%25b/', 'http://a\u007fb/', 'http://xn--9ca.com/',
  'http://xn--abc/', 'http://XN--9CA.com/', 'http://localhost:3000/', 'http://a_b-c.d/', 'http://-a-.b/',
  'http://a%00b/', 'http://*.a/', 'http://a!$&\'()*+,;=b/', 'http://a~b/',
  // IPv4
  'http://127.0.0.1/', 'http://127.1/', 'http://0x7f.1/', 'http://0x7F000001/', 'http://2130706433/',
  'http://017700000001/', 'http://1.2.3.4./', 'http://1.2.3.4.5/', 'http://1.2.3.09/', 'http://1.2.3.0x/',
  'http://256.0.0.1/', 'http://1.256/', 'http://1.65536/', 'http://4294967295/', 'http://4294967296/',
  'http://0x/', 'http://1.2.3.a/', 'http://a.1/', 'http://1.a/', 'http://09/', 'http://0x100000000/',
  'http://999999999999999999999/', 'http://1..2/', 'http://.1/',
  // IPv6
  'http://[::1]/', 'http://[::]/', 'http://[0:0:0:0:0:0:0:1]:8080/', 'http://[1:0:0:2:0:0:0:3]/',
  'http://[1:0:0:0:2:0:0:3]/', 'http://[ABCD::EF]/', 'http://[::ffff:1.2.3.4]/', 'http://[::1.2.3.4]/',
  'http://[1:2:3:4:5:6:7:8]/', 'http://[1:2:3:4:5:6:7:8:9]/', 'http://[1::2::3]/', 'http://[:1]/',
  'http://[1:]/', 'http://[12345::]/', 'http://[::1.2.3]/', 'http://[::1.2.3.4.5]/', 'http://[::01.2.3.4]/',
  'http://[::256.2.3.4]/', 'http://[1:2:3:4:5:6:7::]/', 'http://[1:2:3:4:5:6:1.2.3.4]/', 'http://[::1/',
  'http://[::1]x/', 'http://[::1]:443/', 'https://[::1]:443/', 'http://[0:1:0:1:0:1:0:1]/', 'http://[1:0:0:1::]/',
  'http://[g::1]/',
  // paths
  'http://a/b/c/../d', 'http://a/b/./c', 'http://a/b/%2e/c', 'http://a/b/%2E%2e/c', 'http://a/b/.%2E/c',
  'http://a/..', 'http://a/../../x', 'http://a/b/..', 'http://a/b/.', 'http://a/b/...', 'http://a//b//',
  'http://a\\b\\..\\c', 'http://a/ b"<>`{}|^', 'http://a/é/ü', 'http://a/%', 'http://a/%41%2f',
  'http://a/?x', 'http://a?x', 'http://a#f', 'http://a/b?c/../d', 'http://a/b#c/../d',
  // queries and fragments
  'http://a/?q= "<>\'`#f "<>\'`', 'http://a/?é#é', 'http://a/?#', 'http://a/??##', 'foo://a/?q= "<>\'',
  'http://a/#a{b}|c', 'http://a/?a=1&b=%zz',
  // file
  'file:///etc/hosts', 'file://localhost/etc', 'file://LOCALHOST/x', 'file://host/x', 'file:/x', 'file:x',
  'file:', 'file:///C:/x', 'file:///C|/x', 'file://C|/x', 'file:C:/x', 'file:///C:/../..', 'file:///a/../..',
  'file://host/C|/x', 'file://[::1]/x', 'file://1.2.3/x', 'file:\\\\server\\share', 'FILE:///A', 'file:?q#f',
  // not special
  'mailto:someone@example.com', 'foo:a b ?x', 'foo:a b', 'urn:isbn:0451450523', 'javascript:alert(1)',
  'data:text/plain,hi there', 'sc://host/path', 'sc://HOST:99/p', 'sc://ñ/x', 'sc://a b/', 'sc://a%zz/',
  'sc://[::1]/', 'sc://@/', 'sc://u@h', 'sc:///x', 'sc://', 'sc:/', 'sc:/.//x', 'nonspecial:/..//p', 'sc:\\\\x\\y',
  'sc://h/a/../b', 'sc://a:0/', 'sc://a:65536/', 'sc:x?q#f', 'sc:x\u0001y', 'sc://a\u0001b/', 'sc://a^b/',
  'tarnwick://settings', 'vscode://file/x', 'sc://host:12345',
  // blob origins
  // odds and ends
  'http://a/b;c=d', 'http://[::127.0.0.1]/', 'sc://a/%2e%2E/b', 'sc:/a/./b/../c', 'http://0.0.0.0/', 'http://a:8080?x',
  'HTTPS://A#', 'http://a/%2e', 'file://localhost', 'file:///./x', 'file:..', 'file:///C:', 'file:/C|',
  'http://a/x?q#f#g', 'http://u:p@[::1]:81/p?q#f', 'wss://0x7f.0x0.0x0.0x1:8443/',
  'blob:https://a.com:8/x', 'blob:http://a/x', 'blob:ftp://a/x', 'blob:file:///x', 'blob:abc', 'blob:',
];

const rows = inputs.map((input) => {
  let u;
  try {
    u = new URL(input);
  } catch {
    return { input, failure: true };
  }
  return {
    input, href: u.href, origin: u.origin, protocol: u.protocol, username: u.username, password: u.password,
    hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash,
  };
});
process.stdout.write(JSON.stringify(rows, null, 1) + '\n');
