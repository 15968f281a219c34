#!/usr/bin/python3
"""A small object store on 127.0.0.1 for the launcher's tests.

    objectstore_server.py <scenario.json> <port file>
    objectstore_server.py --write-answers <folder>

It answers bucket lists, object listings (pages of 1000 keys with a
continuation token) and object reads, and checks every request's Signature
Version 4 with botocore's signer for the scenario's keys: a request that is
not signed right gets 403 SignatureDoesNotMatch. Once listening it writes
its port into the port file; each request is logged as one line
"<method> <target> <status> <signature>" into the scenario's log before it is
answered.

Scenario (JSON): access_key, secret_key, session_token (optional), region,
log, page_size (default 1000), tls_cert and tls_key (answer over TLS with
that certificate), buckets: {name: {objects: [{key, file |
body, last_modified, fault}], filler: {prefix, count, last_modified},
listing_padding: bytes of whitespace added to each listing page}}.
Faults of an object: "truncate" (declares its length, sends half, closes),
"server_error" (500 InternalError), "redirect" (307 to another host), "redirect_here" (307 to the same object
on this host, which then answers), "chunked" (the body without a declared
length), "huge_error" (500 with a 100 KiB error body).

--write-answers writes the answers this server gives for a sample scenario
(both pages of a listing in pages of 20 keys, a short listing, a bucket
list, an error) as files, the starting corpus of the listing reader's fuzz
target.
"""
import base64
import ctypes
import json
import os
import signal
import sys
import threading
import urllib.parse
from email.utils import formatdate
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

XML_HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n'
NS = 'xmlns="http://s3.amazonaws.com/doc/2006-03-01/"'


def escape(text):
    return (text.replace('&', '&amp;').replace('<', '&lt;').replace('>', '&gt;')
            .replace('"', '&quot;').replace("'", '&apos;'))


def error_xml(code, message, resource=''):
    return (XML_HEAD + '<Error><Code>%s</Code><Message>%s</Message><Resource>%s</Resource>'
            '<RequestId>4442587FB7D0A2F9</RequestId></Error>' % (code, escape(message), escape(resource)))


def bucket_list_xml(names):
    items = ''.join('<Bucket><Name>%s</Name><CreationDate>2026-01-05T09:00:00.000Z</CreationDate></Bucket>'
                    % escape(n) for n in names)
    return (XML_HEAD + '<ListAllMyBucketsResult %s><Owner><ID>6f1b2c</ID><DisplayName>courts</DisplayName>'
            '</Owner><Buckets>%s</Buckets></ListAllMyBucketsResult>' % (NS, items))


def make_token(key):
    return base64.b64encode(('after:' + key + ':~>?').encode()).decode()


def read_token(token):
    text = base64.b64decode(token.encode(), validate=True).decode()
    if not text.startswith('after:') or not text.endswith(':~>?'):
        raise ValueError('bad token')
    return text[len('after:'):-len(':~>?')]


def listing_xml(bucket, objects, query, page_size, padding):
    """One page of a version-2 listing of the sorted objects."""
    start = 0
    token = query.get('continuation-token')
    if token is not None:
        after = read_token(token)
        start = next((i for i, o in enumerate(objects) if o['key'] > after), len(objects))
    page = objects[start:start + page_size]
    truncated = start + page_size < len(objects)
    parts = [XML_HEAD, '<ListBucketResult %s><Name>%s</Name><Prefix></Prefix>' % (NS, escape(bucket))]
    if token is not None:
        parts.append('<ContinuationToken>%s</ContinuationToken>' % escape(token))
    parts.append('<KeyCount>%d</KeyCount><MaxKeys>%d</MaxKeys>' % (len(page), page_size))
    parts.append('<IsTruncated>%s</IsTruncated>' % ('true' if truncated else 'false'))
    if truncated:
        parts.append('<NextContinuationToken>%s</NextContinuationToken>' % escape(make_token(page[-1]['key'])))
    for o in page:
        parts.append('<Contents><Key>%s</Key><LastModified>%s</LastModified><ETag>&quot;%s&quot;</ETag>'
                     '<Size>%d</Size><StorageClass>STANDARD</StorageClass></Contents>'
                     % (escape(o['key']), o['last_modified'], '9b2cf535f27731c974343645a3985328', o['size']))
    parts.append(' ' * padding)
    parts.append('</ListBucketResult>')
    return ''.join(parts)


def objects_of(bucket):
    objects = []
    for o in bucket.get('objects', []):
        o = dict(o)
        if 'file' in o:
            with open(o['file'], 'rb') as f:
                o['data'] = f.read()
        else:
            o['data'] = o.get('body', '').encode()
        o['size'] = len(o['data'])
        objects.append(o)
    filler = bucket.get('filler')
    if filler:
        for i in range(filler['count']):
            objects.append({'key': '%s%05d.log' % (filler['prefix'], i), 'data': b'',
                            'size': 0, 'last_modified': filler['last_modified']})
    objects.sort(key=lambda o: o['key'].encode())
    return objects


class Store:
    def __init__(self, scenario):
        self.scenario = scenario
        self.buckets = {name: objects_of(b) for name, b in scenario.get('buckets', {}).items()}
        self.padding = {name: b.get('listing_padding', 0) for name, b in scenario.get('buckets', {}).items()}
        self.lock = threading.Lock()

    def log(self, line):
        path = self.scenario.get('log')
        if path:
            with self.lock, open(path, 'a') as f:
                f.write(line + '\n')


def signature_ok(scenario, handler):
    """Signs the request again with botocore and compares the signatures."""
    from botocore.auth import S3SigV4Auth
    from botocore.awsrequest import AWSRequest
    from botocore.credentials import Credentials

    authorization = handler.headers.get('Authorization', '')
    prefix = 'AWS4-HMAC-SHA256 '
    if not authorization.startswith(prefix):
        return False
    fields = {}
    for part in authorization[len(prefix):].split(','):
        name, _, value = part.strip().partition('=')
        fields[name] = value
    try:
        key_id, date, region, service, terminal = fields['Credential'].split('/')
    except (KeyError, ValueError):
        return False
    if (key_id != scenario['access_key'] or region != scenario['region'] or service != 's3'
            or terminal != 'aws4_request'):
        return False
    signed = fields.get('SignedHeaders', '').split(';')
    if 'host' not in signed or 'x-amz-date' not in signed:
        return False
    token = scenario.get('session_token')
    if token and handler.headers.get('X-Amz-Security-Token') != token:
        return False
    headers = {h: handler.headers.get(h, '') for h in signed}
    request = AWSRequest(method=handler.command, url='http://%s%s' % (handler.headers['Host'], handler.path),
                         headers=headers, data=b'')
    amz_date = handler.headers['X-Amz-Date']
    if not amz_date.startswith(date):
        return False
    request.context['timestamp'] = amz_date
    auth = S3SigV4Auth(Credentials(scenario['access_key'], scenario['secret_key'], token), 's3', region)
    canonical = auth.canonical_request(request)
    expected = auth.signature(auth.string_to_sign(request, canonical), request)
    return expected == fields.get('Signature')


class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def record(self, status):
        # Logged before the answer goes out: a client that has its answer
        # finds its request in the log.
        self.server.store.log('%s %s %d %s' % (self.command, self.path, status,
                                               'signed' if self.verified else 'unsigned'))

    def answer(self, status, body, content_type='application/xml', extra=None, declared=None, cut=None):
        data = body if isinstance(body, bytes) else body.encode()
        self.record(status)
        self.send_response(status)
        self.send_header('Content-Type', content_type)
        self.send_header('Content-Length', str(len(data) if declared is None else declared))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        if cut is not None:
            self.send_header('Connection', 'close')
        self.end_headers()
        self.wfile.write(data if cut is None else data[:cut])
        self.wfile.flush()
        if cut is not None:
            self.close_connection = True

    def do_GET(self):
        store = self.server.store
        scenario = store.scenario
        verified = self.verified = signature_ok(scenario, self)
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        path = urllib.parse.unquote(url.path)
        status = 200
        if not verified:
            status = 403
            self.answer(status, error_xml('SignatureDoesNotMatch', 'The request signature we calculated '
                                          'does not match the signature you provided.', path))
            return
        parts = path.lstrip('/').split('/', 1)
        if parts == ['']:
            self.answer(status, bucket_list_xml(sorted(store.buckets)))
            return
        bucket = parts[0]
        if bucket not in store.buckets:
            status = 404
            self.answer(status, error_xml('NoSuchBucket', 'The specified bucket does not exist', path))
            return
        objects = store.buckets[bucket]
        if len(parts) == 1 or parts[1] == '':
            if query.get('list-type') != '2':
                status = 400
                self.answer(status, error_xml('InvalidArgument', 'only listing version 2', path))
                return
            try:
                xml = listing_xml(bucket, objects, query, scenario.get('page_size', 1000),
                                  store.padding[bucket])
            except ValueError:
                status = 400
                self.answer(status, error_xml('InvalidArgument', 'The continuation token is not valid', path))
                return
            self.answer(status, xml)
            return
        found = next((o for o in objects if o['key'] == parts[1]), None)
        if found is None:
            status = 404
            self.answer(status, error_xml('NoSuchKey', 'The specified key does not exist.', path))
            return
        fault = found.get('fault')
        if fault == 'server_error':
            status = 500
            self.answer(status, error_xml('InternalError', 'We encountered an internal error. '
                                          'Please try again.', path))
            return
        if fault == 'huge_error':
            status = 500
            self.answer(status, error_xml('InternalError', 'x' * (100 << 10), path))
            return
        if fault == 'chunked':
            self.record(status)
            self.send_response(status)
            self.send_header('Content-Type', 'application/octet-stream')
            self.send_header('Transfer-Encoding', 'chunked')
            self.end_headers()
            data = found['data']
            self.wfile.write(b'%x\r\n%s\r\n0\r\n\r\n' % (len(data), data))
            self.wfile.flush()
            return
        if fault == 'redirect':
            status = 307
            host, _, port = self.headers['Host'].partition(':')
            self.answer(status, error_xml('TemporaryRedirect', 'Please re-send this request to the '
                                          'specified temporary endpoint.', path),
                        extra={'Location': 'http://127.0.0.2:%s%s' % (port, self.path)})
            return
        if fault == 'redirect_here' and 'redirected' not in query:
            status = 307
            self.answer(status, error_xml('TemporaryRedirect', 'Please re-send this request.', path),
                        extra={'Location': 'http://%s%s?redirected=1' % (self.headers['Host'], url.path)})
            return
        extra = {'Last-Modified': formatdate(0, usegmt=True), 'ETag': '"9b2cf535f27731c9"'}
        if fault == 'truncate':
            self.answer(status, found['data'], 'application/octet-stream', extra, cut=len(found['data']) // 2)
            return
        self.answer(status, found['data'], 'application/octet-stream', extra)


def write_answers(folder):
    os.makedirs(folder, exist_ok=True)
    objects = objects_of({'objects': [{'key': 'releases/tamberlo-suite_2.4.0_amd64.deb', 'body': 'x' * 40,
                                       'last_modified': '2026-12-01T08:30:15.250Z'},
                                      {'key': 'notes & <drafts>/read me.txt', 'body': 'n',
                                       'last_modified': '2026-11-30T23:59:59Z'}],
                          'filler': {'prefix': 'logs/', 'count': 25,
                                     'last_modified': '2026-06-01T12:00:00.000Z'}})
    first = listing_xml('releases', objects, {}, 20, 0)
    token = make_token(objects[19]['key'])
    second = listing_xml('releases', objects, {'continuation-token': token}, 20, 0)
    files = {
        'first_page': first,
        'last_page': second,
        'short_listing': listing_xml('releases', objects[-3:], {}, 1000, 0),
        'buckets': bucket_list_xml(['releases', 'recordings-archive']),
        'no_such_key': error_xml('NoSuchKey', 'The specified key does not exist.', '/releases/x'),
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), 'w') as f:
            f.write(text)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--write-answers':
        write_answers(sys.argv[2])
        return
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1]) as f:
        scenario = json.load(f)
    # The test's output is not ours to hold open, and a test that ended
    # without stopping the store must not leave it running.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    parent = os.getppid()
    # The kernel ends the store when the test that started it dies
    # (PR_SET_PDEATHSIG); a parent already gone is seen at once.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    if os.getppid() != parent:
        os._exit(0)
    import botocore.auth  # noqa: F401  (loaded before the first request)
    server = ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    server.daemon_threads = True
    if scenario.get('tls_cert'):
        import ssl
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(scenario['tls_cert'], scenario['tls_key'])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.store = Store(scenario)
    port_file = sys.argv[2]
    with open(port_file + '.tmp', 'w') as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + '.tmp', port_file)
    server.serve_forever()


if __name__ == '__main__':
    main()
