<?php
// The batch request of the benchmark's nginx server. The form field "files" holds the URL-escaped
// bzip2 stream of names joined by "*"; the reply is the named files back to back, or, when one of
// them is not served, only the text "Missing NAME". The files are streamed, never read whole.

// Answers with a text and ends the request.
function reply_text(int $status, string $text): void {
    http_response_code($status);
    header('Content-Length: ' . strlen($text));
    echo $text;
    exit;
}

// The "files" field of the body, unescaped; null when there is none or an escape is broken.
function packed_list(string $body): ?string {
    foreach (explode('&', $body) as $field) {
        if (strncmp($field, 'files=', 6) !== 0) continue;
        $value = substr($field, 6);
        if (preg_match('/%(?![0-9A-Fa-f]{2})/', $value)) return null;
        return urldecode($value);
    }
    return null;
}

// The regular file below root that a name denotes, or null. A name with "..", a NUL or a leading
// slash is refused, and so is a file whose real path leaves root (a symbolic link pointing out).
function served_file(string $root, string $name): ?string {
    $relative = str_replace('\\', '/', $name);
    if ($relative === '' || $relative[0] === '/' || strpos($relative, "\0") !== false) return null;
    foreach (explode('/', $relative) as $part) {
        if ($part === '..') return null;
    }
    $real = realpath($root . '/' . $relative);
    if ($real === false || strncmp($real, $root . '/', strlen($root) + 1) !== 0 || !is_file($real)) return null;
    return $real;
}

header('Content-Type: application/octet-stream');
$root = realpath($_SERVER['SERVE_ROOT'] ?? '');
if ($root === false) reply_text(500, 'No served folder');
if (($_SERVER['REQUEST_METHOD'] ?? '') !== 'POST') reply_text(405, 'Method Not Allowed');

$packed = packed_list(file_get_contents('php://input'));
$text = $packed === null || $packed === '' ? false : @bzdecompress($packed);
if (!is_string($text)) reply_text(400, 'Bad Request: no bzip2 file list');

// Every name is looked up before anything is sent, so a missing one leaves nothing before its text.
$files = [];
$total = 0;
foreach ($text === '' ? [] : explode('*', $text) as $name) {
    $file = served_file($root, $name);
    if ($file === null) reply_text(200, 'Missing ' . $name);
    $files[] = $file;
    $total += filesize($file);
}

while (ob_get_level() > 0) ob_end_flush();
header('Content-Length: ' . $total);
foreach ($files as $file) {
    if (readfile($file) === false) exit;
}
