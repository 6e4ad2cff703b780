// The host certificate received from CORE_CERT_GETINFO, shared by the new-machine page and
// the reconstruction page: the data rows (binary values) are written into a temporary file
// beside the certificate, security/.client.pem.<pid> (mode 0600), and that file replaces
// client.pem only when the closing row reports code 0. A refusal, a null row, a row of another
// shape or a data row that is not binary deletes the temporary file: client.pem keeps its old
// content. One download at a time in the process (the pages run one sequence at a time).
#pragma once
#include <QString>

class yb_gVector;

// Outcomes of cert_download_row.
enum {
    CERT_MORE = 0,       // a data row written: more rows follow
    CERT_INSTALLED = 1,  // closing row with code 0: client.pem replaced
    CERT_REFUSED = 2,    // closing row with another code: *text holds the server's text
    CERT_FAILED = 3,     // null row, broken row, or a write / rename failure (traced)
};

// Takes one reply row of the download (null: the transaction could not be run). On
// CERT_REFUSED *text (when given) receives the server's text, cut to 1023 bytes.
int cert_download_row(const yb_gVector* row, QString* text);
// Ends a download in progress without installing it (its temporary file deleted).
void cert_download_abort();
