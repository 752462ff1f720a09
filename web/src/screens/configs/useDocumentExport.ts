import { useCallback } from "react";
import { errorText } from "../../lib/commands";
import { writeClipboard } from "../../lib/clipboard";
import { joinPath, splitPath } from "../../lib/paths";
import { getExportPath, setExportPath } from "../../lib/storage";

const JSON_FILTERS = [{ name: "JSON", extensions: ["json"] }];

/** What the export actions tell the screen: a toast, the copied mark, or the error box. */
export interface ExportFeedback {
  showToast: (text: string) => void;
  markCopied: () => void;
  showError: (text: string) => void;
}

/**
 * Export (a save dialog that starts in the project's remembered folder) and Download (a quick
 * write into that folder, or Export when there is none or the write fails). A chosen folder is
 * remembered per project; when no file can be written the text goes to the clipboard instead.
 */
export function useDocumentExport({ showToast, markCopied, showError }: ExportFeedback) {
  const exportDocument = useCallback(
    async (project: string, fileName: string, text: string) => {
      const folder = getExportPath(project);
      const defaultPath = folder ? joinPath(folder, fileName) : fileName;
      try {
        const { save } = await import("../../plugins/dialog");
        const chosen = await save({ defaultPath, filters: JSON_FILTERS });
        if (chosen === null || chosen === undefined) return;
        const { writeTextFile } = await import("../../plugins/fs");
        await writeTextFile(chosen, text);
        const { folder: chosenFolder } = splitPath(chosen);
        if (chosenFolder !== "") setExportPath(project, chosenFolder);
        showToast(`Exported to ${chosen}`);
      } catch (failure) {
        try {
          await writeClipboard(text);
        } catch {
          showError(errorText(failure, "Unable to export — file system error"));
          return;
        }
        markCopied();
        showToast("Copied to clipboard (file system unavailable)");
      }
    },
    [showToast, markCopied, showError],
  );

  const download = useCallback(
    async (project: string, fileName: string, text: string) => {
      const folder = getExportPath(project);
      if (!folder) {
        await exportDocument(project, fileName, text);
        return;
      }
      const target = joinPath(folder, fileName);
      try {
        const { writeTextFile } = await import("../../plugins/fs");
        await writeTextFile(target, text);
        showToast(`Downloaded to ${target}`);
      } catch (failure) {
        console.warn("Quick download failed, falling back to Export", failure);
        await exportDocument(project, fileName, text);
      }
    },
    [exportDocument, showToast],
  );

  return { exportDocument, download };
}
