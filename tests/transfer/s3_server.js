// SPDX-License-Identifier: GPL-3.0-or-later
// The S3-compatible server of the S3 target's tests: s3rver (npm), started on
// a loopback port with a temporary data folder and one bucket, plus what a
// test of a real store needs and s3rver 3.7.1 lacks:
//  - every signed request's AWS Signature V4 is checked against the secret
//    key S3RVER (s3rver itself only looks at the access key), computed by the
//    rules of S3 (canonical URI and sorted query encoded as RFC 3986), so a
//    wrong secret key or a request signed another way fails with
//    SignatureDoesNotMatch, as on S3;
//  - ListMultipartUploads (GET /bucket?uploads) and AbortMultipartUpload
//    (DELETE /bucket/key?uploadId=...), read from and removed in s3rver's own
//    store of pending uploads. An abort waits for the parts of that upload
//    still arriving: s3rver opens a part's file after the request began, and
//    a folder removed in between made that open fail outside any handler,
//    which ended the whole server.
//
// A test makes it cut connections: while the file "cut-part" beside the
// request log holds a number, an upload of a part of that number is broken
// off after its first bytes arrived.
//
// Usage: node s3_server.js <s3rver package folder> <data folder> <bucket> <request log> [<key> <certificate>]
// With a key and certificate (PEM files) it speaks HTTPS only. Prints "listening on 127.0.0.1:<port>" once it accepts connections; each
// request's method and target go to the request log, one a line.
'use strict';

const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const [modulePath, directory, bucket, requestLog, keyFile, certificateFile] = process.argv.slice(2);
const S3rver = require(modulePath);

const ACCESS_KEY = 'S3RVER';
const SECRET_KEY = 'S3RVER';

function rfc3986(text) {
  return encodeURIComponent(text).replace(/[!'()*]/g, c => '%' + c.charCodeAt(0).toString(16).toUpperCase());
}

function decode(text) {
  return decodeURIComponent(text.replace(/\+/g, '%20'));
}

function hmac(key, text) {
  return crypto.createHmac('sha256', key).update(text, 'utf8').digest();
}

function xmlEscape(text) {
  return String(text).replace(/[<>&"']/g, c => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' })[c]);
}

function reply(ctx, status, code, message) {
  ctx.status = status;
  ctx.type = 'application/xml';
  ctx.body =
    '<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>' + code + '</Code><Message>' + xmlEscape(message) +
    '</Message></Error>';
}

// True when the request's Authorization header holds a valid signature.
function signatureValid(req) {
  const authorization = req.headers['authorization'] || '';
  const match = /^AWS4-HMAC-SHA256 Credential=([^/]+)\/(\d{8})\/([^/]+)\/s3\/aws4_request, ?SignedHeaders=([a-z0-9;-]+), ?Signature=([0-9a-f]{64})$/.exec(
    authorization,
  );
  if (!match) return false;
  const [, accessKey, day, region, signedHeaders, signature] = match;
  const amzDate = req.headers['x-amz-date'] || '';
  const payloadHash = req.headers['x-amz-content-sha256'];
  if (accessKey !== ACCESS_KEY || !amzDate.startsWith(day) || payloadHash === undefined) return false;
  const headerNames = signedHeaders.split(';');
  if (!headerNames.includes('host') || !headerNames.includes('x-amz-date')) return false;

  const target = req.url;
  const queryAt = target.indexOf('?');
  const rawPath = queryAt < 0 ? target : target.slice(0, queryAt);
  const rawQuery = queryAt < 0 ? '' : target.slice(queryAt + 1);
  const canonicalUri = rawPath
    .split('/')
    .map(segment => rfc3986(decode(segment)))
    .join('/');
  const canonicalQuery = rawQuery
    .split('&')
    .filter(pair => pair !== '')
    .map(pair => {
      const at = pair.indexOf('=');
      const name = at < 0 ? pair : pair.slice(0, at);
      const value = at < 0 ? '' : pair.slice(at + 1);
      return [rfc3986(decode(name)), rfc3986(decode(value))];
    })
    .sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : a[1] < b[1] ? -1 : a[1] > b[1] ? 1 : 0))
    .map(([name, value]) => name + '=' + value)
    .join('&');
  const canonicalHeaders = headerNames
    .map(name => name + ':' + String(req.headers[name] || '').trim().replace(/ +/g, ' ') + '\n')
    .join('');
  const canonicalRequest = [req.method, canonicalUri, canonicalQuery, canonicalHeaders, signedHeaders, payloadHash].join(
    '\n',
  );
  const scope = `${day}/${region}/s3/aws4_request`;
  const stringToSign = [
    'AWS4-HMAC-SHA256',
    amzDate,
    scope,
    crypto.createHash('sha256').update(canonicalRequest, 'utf8').digest('hex'),
  ].join('\n');
  const key = hmac(hmac(hmac(hmac('AWS4' + SECRET_KEY, day), region), 's3'), 'aws4_request');
  const expected = hmac(key, stringToSign).toString('hex');
  return crypto.timingSafeEqual(Buffer.from(expected), Buffer.from(signature));
}

async function main() {
  const server = new S3rver({
    address: '127.0.0.1',
    port: 0,
    silent: true,
    directory,
    vhostBuckets: false,
    configureBuckets: [{ name: bucket, configs: [] }],
    ...(keyFile && certificateFile ? { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certificateFile) } : {}),
  });
  const store = server.store;
  // The part uploads in flight, by upload id: a promise per request that
  // settles when s3rver is done with it.
  const partsInFlight = new Map();
  const settledOrLate = promises =>
    Promise.race([Promise.allSettled(promises), new Promise(resolve => setTimeout(resolve, 5000))]);

  const extras = async (ctx, next) => {
    fs.appendFileSync(requestLog, `${ctx.method} ${ctx.url}\n`);
    const cutFile = path.join(path.dirname(requestLog), 'cut-part');
    if (ctx.method === 'PUT' && fs.existsSync(cutFile) && ctx.query.partNumber === fs.readFileSync(cutFile, 'utf8').trim()) {
      const socket = ctx.req.socket;
      await new Promise(resolve => {
        socket.once('close', resolve);
        ctx.req.once('data', () => socket.destroy());
      });
      ctx.respond = false;
      return;
    }
    if ('authorization' in ctx.headers && !signatureValid(ctx.req)) {
      return reply(
        ctx,
        403,
        'SignatureDoesNotMatch',
        'The request signature we calculated does not match the signature you provided. Check your key and signing method.',
      );
    }
    if (ctx.method === 'PUT' && 'partNumber' in ctx.query && 'uploadId' in ctx.query) {
      const id = String(ctx.query.uploadId);
      const running = next();
      const parts = partsInFlight.get(id) || new Set();
      parts.add(running);
      partsInFlight.set(id, parts);
      try {
        return await running;
      } finally {
        parts.delete(running);
        if (parts.size === 0) partsInFlight.delete(id);
      }
    }
    const [, name, ...keyParts] = ctx.path.split('/');
    const key = keyParts.map(decode).join('/');
    const uploadsFolder = name ? store.getResourcePath(name, undefined, 'uploads') : '';
    if (ctx.method === 'GET' && name && key === '' && 'uploads' in ctx.query) {
      if (!fs.existsSync(store.getBucketPath(name))) {
        return reply(ctx, 404, 'NoSuchBucket', 'The specified bucket does not exist');
      }
      const prefix = ctx.query.prefix || '';
      let uploads = '';
      const ids = fs.existsSync(uploadsFolder) ? fs.readdirSync(uploadsFolder).sort() : [];
      for (const id of ids) {
        const keyFile = path.join(uploadsFolder, id, 'key');
        if (!fs.existsSync(keyFile)) continue;
        const uploadKey = fs.readFileSync(keyFile, 'utf8');
        if (!uploadKey.startsWith(prefix)) continue;
        uploads += `<Upload><Key>${xmlEscape(uploadKey)}</Key><UploadId>${xmlEscape(id)}</UploadId></Upload>`;
      }
      ctx.status = 200;
      ctx.type = 'application/xml';
      ctx.body =
        '<?xml version="1.0" encoding="UTF-8"?>\n<ListMultipartUploadsResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/">' +
        `<Bucket>${xmlEscape(name)}</Bucket><Prefix>${xmlEscape(prefix)}</Prefix><IsTruncated>false</IsTruncated>` +
        uploads +
        '</ListMultipartUploadsResult>';
      return;
    }
    if (ctx.method === 'DELETE' && name && key !== '' && 'uploadId' in ctx.query) {
      const id = String(ctx.query.uploadId);
      const folder = path.join(uploadsFolder, id);
      if (!/^[0-9a-zA-Z_-]+$/.test(id) || !fs.existsSync(path.join(folder, 'key'))) {
        return reply(ctx, 404, 'NoSuchUpload', 'The specified upload does not exist.');
      }
      await settledOrLate([...(partsInFlight.get(id) || [])]);
      fs.rmSync(folder, { recursive: true, force: true });
      ctx.status = 204;
      return;
    }
    return next();
  };
  server.middleware.unshift(extras);

  const { address, port } = await server.run();
  console.log(`listening on ${address}:${port}`);
}

main().catch(error => {
  console.error(error);
  process.exit(1);
});
