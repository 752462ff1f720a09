import { createRoot } from "react-dom/client";
import { App } from "./App";
import { applyTheme, loadTheme } from "./lib/theme";
import "./index.css";

// The stored palette goes on before anything is drawn, so a light start never flashes dark.
applyTheme(loadTheme());

const root = document.getElementById("root");
if (root) createRoot(root).render(<App />);
