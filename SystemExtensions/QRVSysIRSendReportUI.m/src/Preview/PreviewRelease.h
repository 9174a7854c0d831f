// SPDX-License-Identifier: MIT
// The release of a dialog's preview at its teardown, off the interface thread: removing a large
// unpacked report takes long. The workspace goes to a worker that the host's interactive
// application waits for before its event loop returns (ZINThrPendingWork), so the folder is gone
// before the process can end; the folder's mark stays locked until it has gone.
#pragma once

struct PreviewWorkspace;

// Releases `workspace` as ReleasePreview does, on a worker, and takes it over whatever that
// gives: a folder that could not be removed keeps its record, and so its mark's lock, until the
// process ends. Null does nothing. Interface thread.
void ReleasePreviewInBackground(PreviewWorkspace* workspace);

// Tests: called on the worker before each release, so that a test can hold the removal there.
// None by default. Any thread.
using PreviewReleaseHook = void (*)();
void SetPreviewReleaseHook(PreviewReleaseHook hook);
