// SPDX-License-Identifier: MIT
// Starts kesp-lsp for kesp files and the YAML sources they read. The server
// decides what a YAML file is: one that no transform reads gets nothing.
'use strict';

const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function activate() {
  const command = vscode.workspace.getConfiguration('kesp').get('server.path') || 'kesp-lsp';
  const serverOptions = { command, transport: TransportKind.stdio };
  const clientOptions = {
    documentSelector: [
      { scheme: 'file', language: 'kesp' },
      { scheme: 'file', language: 'yaml' },
    ],
  };
  client = new LanguageClient('kesp', 'kesp-lsp', serverOptions, clientOptions);
  return client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = { activate, deactivate };
